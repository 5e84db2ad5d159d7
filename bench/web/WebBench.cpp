// Fetches one URL through WebClient::Fetch into a sink that only counts, and prints the
// byte count and the final state. The run script times it against curl.
#include "web/SSLContextInitializer.h"
#include "web/WebClient.h"

#include <cstdint>
#include <iostream>

namespace {

// Discards what it is given and counts it.
class CountingSink : public Korvane::UpdateManager::BodySink {
public:
    std::int64_t Count() const { return count_; }
    bool Write(const char*, std::size_t size) override {
        count_ += static_cast<std::int64_t>(size);
        return true;
    }

private:
    std::int64_t count_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: web_bench URL\n";
        return 2;
    }
    Poco::Korvane::SSLContextInitializer tls;
    Korvane::UpdateManager::WebClient client;
    CountingSink sink;
    Korvane::UpdateManager::Request request;
    request.url = argv[1];
    const auto answer = client.Fetch(request, sink);
    const bool complete = answer.state == Korvane::UpdateManager::RequestState::Complete;
    std::cout << sink.Count() << ' ' << (complete ? "Complete" : "NotComplete") << '\n';
    return complete ? 0 : 1;
}
