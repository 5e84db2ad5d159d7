// Fetches one URL through WebClient::ReadChunk into a sink that only counts, and
// prints the byte count and the final state. The run script times it against curl.
#include "web/SSLContextInitializer.h"
#include "web/WebClient.h"

#include <cstdint>
#include <iostream>
#include <streambuf>

namespace {

// Discards what it is given and reports the count as its put position.
class CountingBuffer : public std::streambuf {
public:
    std::int64_t Count() const { return count_; }

protected:
    std::streamsize xsputn(const char*, std::streamsize n) override {
        count_ += n;
        return n;
    }
    int_type overflow(int_type c) override {
        if (!traits_type::eq_int_type(c, traits_type::eof())) {
            ++count_;
        }
        return traits_type::not_eof(c);
    }
    pos_type seekoff(off_type offset, std::ios_base::seekdir direction, std::ios_base::openmode) override {
        return offset == 0 && direction == std::ios_base::cur ? pos_type(count_) : pos_type(off_type(-1));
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
    CountingBuffer buffer;
    std::ostream sink(&buffer);

    client.Request(argv[1], {});
    while (client.HasMoreData()) {
        client.ReadChunk(sink);
    }
    const bool complete = client.state() == Korvane::UpdateManager::RequestState::Complete;
    std::cout << buffer.Count() << ' ' << (complete ? "Complete" : "NotComplete") << '\n';
    return complete ? 0 : 1;
}
