#pragma once

#include "web/InputLimits.h"
#include "web/RequestState.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Korvane::UpdateManager {

// What a request may take: its body, its pace and its waits. Travels with each request.
struct Limits {
    // Most body bytes the request may bring; -1 for no limit. A larger body, by its
    // announced length or as it arrives, ends Failed; no byte past it reaches the sink.
    std::int64_t bodyBytes = -1;
    // The body must bring lowSpeedBytes within every lowSpeedWindow (the first one
    // starting with the request), else it ends Interrupted; a window of 0 switches the
    // rule off.
    std::int64_t lowSpeedBytes = kLowSpeedBytes;
    std::chrono::milliseconds lowSpeedWindow = kLowSpeedWindow;
    // Longest wait to connect, and for each send or receive.
    std::chrono::milliseconds connectTimeout = std::chrono::seconds(30);
    std::chrono::milliseconds sendReceiveTimeout = std::chrono::seconds(60);
};

// One GET, as a value.
struct Request {
    using Headers = std::map<std::string, std::string>;

    // "http://" is assumed without a scheme; user information becomes Basic
    // authorization for that host.
    std::string url;
    // Sent in name order, after the User-Agent; a Range header of their own is
    // replaced by rangeStart's.
    Headers headers;
    // First byte of the resource to ask for ("Range: bytes=<rangeStart>-"); 0 asks for
    // all of it.
    std::int64_t rangeStart = 0;
    Limits limits;
    // Time within which the whole request must end, from connecting to the end of its
    // body; 0 for none. Out of time before the response head it ends ConnectionFailed,
    // after it Interrupted.
    std::chrono::milliseconds deadline{0};
};

// How a request ended, and the final response head (after redirects).
struct Response {
    RequestState state = RequestState::Pending;
    // HTTP status of the final response head; 0 when none arrived (a proxy's refusal of
    // a tunnel gives its status).
    int status = 0;
    // The response head arrived and its status counts as success (200, 201, 202, 206,
    // or a 416 saying the resource ends at the range asked for).
    bool ok = false;
    // Body length announced (for a 416, what the resource holds past rangeStart); -1
    // without one.
    std::int64_t contentLength = -1;
    // Extension, dot included, of the served file's name (Content-Disposition, else the
    // last URL's path); empty when none is known.
    std::string fileExtension;
    // The final response head's fields, in the order received.
    std::vector<std::pair<std::string, std::string>> headers;
    // Body bytes handed to the sink.
    std::int64_t bodyBytes = 0;
    // The body ended Failed for being larger than the body limit.
    bool bodyOverLimit = false;
    // Why the URL could not be read, as the URL parser says; nothing was sent then, and
    // the state is ConnectionFailed. Empty otherwise.
    std::string urlError;

    // The value of the first field named `name` (in any case); `fallback` when none.
    std::string Header(const std::string& name, const std::string& fallback = "") const;
};

// Where a body goes. Called on the thread running the request; must not throw.
class BodySink {
public:
    // What the sink wants of a body, decided from its response head.
    struct Use {
        bool take = true;    // false: the body is dropped unread and the request ends Stopped
        std::int64_t limit = -1;  // most body bytes to take, when below the request's limit; -1: that limit
    };

    virtual ~BodySink() = default;
    // The head of a successful answer arrived (before any body byte).
    virtual Use Open(const Response& head);
    // The next body bytes, at most 8192; false stops the request (it ends Stopped).
    virtual bool Write(const char* data, std::size_t size) = 0;
};

// A sink that keeps the body as text.
class TextSink : public BodySink {
public:
    bool Write(const char* data, std::size_t size) override;
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// Sends requests and hands their bodies to sinks. Fetch is driven by one thread at a
// time; Abort may be called from any thread.
class Fetcher {
public:
    virtual ~Fetcher() = default;
    // Sends `request`, follows redirects, and moves a successful answer's body to
    // `sink`. Failures come back in the response's state, never as exceptions.
    virtual Response Fetch(const Request& request, BodySink& sink) = 0;
    // Ends the request under way at once (a read waiting for the server returns); every
    // request until ClearAbort fails the same way (ConnectionFailed, or a broken body).
    virtual void Abort() = 0;
    // Lets requests through again after Abort; while no request runs.
    virtual void ClearAbort() = 0;
};

// The program's HTTP and HTTPS fetcher (WebClient).
std::shared_ptr<Fetcher> NewWebFetcher();

}  // namespace Korvane::UpdateManager
