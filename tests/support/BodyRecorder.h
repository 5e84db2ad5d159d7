#pragma once

#include "web/Fetcher.h"

#include <chrono>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::Testing {

// A sink that keeps the head it was opened with, the body and the size of each piece.
// `use` is what it answers to Open.
class BodyRecorder : public UpdateManager::BodySink {
public:
    Use Open(const UpdateManager::Response& head) override {
        opened = head;
        return use;
    }
    bool Write(const char* data, std::size_t size) override {
        body.append(data, size);
        pieces.push_back(size);
        return true;
    }

    Use use;
    std::optional<UpdateManager::Response> opened;
    std::string body;
    std::vector<std::size_t> pieces;
};

// What one request brought.
struct Fetched {
    UpdateManager::Response answer;
    std::optional<UpdateManager::Response> head;  // as the sink was opened with it
    std::string body;
    std::vector<std::size_t> pieces;
};

// A GET for `url` whose connecting, sending and receiving each wait at most `timeout`.
inline UpdateManager::Request Get(const std::string& url, std::chrono::milliseconds timeout = std::chrono::seconds(2)) {
    UpdateManager::Request request;
    request.url = url;
    request.limits.connectTimeout = timeout;
    request.limits.sendReceiveTimeout = timeout;
    return request;
}

// `request` fetched through `fetcher` into a BodyRecorder.
inline Fetched FetchAll(UpdateManager::Fetcher& fetcher, const UpdateManager::Request& request) {
    BodyRecorder recorder;
    Fetched fetched;
    fetched.answer = fetcher.Fetch(request, recorder);
    fetched.head = recorder.opened;
    fetched.body = recorder.body;
    fetched.pieces = recorder.pieces;
    return fetched;
}

}  // namespace Korvane::Testing
