#pragma once

#include "RequestState.h"
#include "ResponseBody.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>
#include <boost/property_tree/ptree.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>

namespace Korvane::UpdateManager {

// The program's HTTP client: GET requests, optionally from a byte offset on, with the
// body handed out in chunks of at most 8192 bytes while byte counters, a progress
// fraction and a final state tell the owner how the transfer went. Redirects (301,
// 302, 303, 307, 308) are followed, at most 5, never from https to http. The session
// is kept for the next request to the same scheme, host and port.
//
// Driven by one thread at a time; progress, outputPosition, contentLength and
// rangeStart may be read from any thread while a transfer runs. Failures come back
// as ok() and state() with one line on the "web" log channel; passwords never reach
// the log.
class WebClient {
public:
    using Headers = std::map<std::string, std::string>;

    // Chunk size of ReadChunk.
    static constexpr std::size_t kChunkSize = 8192;

    WebClient();
    virtual ~WebClient();
    WebClient(const WebClient&) = delete;
    WebClient& operator=(const WebClient&) = delete;

    // Time-outs of every session this client uses from now on (the current one too):
    // to connect, and to send or receive. Defaults: 30 s and 60 s.
    void SetTimeouts(const Poco::Timespan& connect, const Poco::Timespan& sendReceive);

    // Sends one GET for `url` ("http://" is assumed without a scheme; user
    // information becomes Basic authorization) with `headers` and, when rangeStart()
    // is above 0, "Range: bytes=<rangeStart>-"; reads the response head. The outcome
    // is in ok(), state(), contentLength(), fileExtension() and progress(). A URL the
    // URI parser rejects throws Poco::SyntaxException; nothing else leaves.
    void Request(const std::string& url, const Headers& headers);

    // True while body bytes remain; when false, state() holds the final outcome.
    bool HasMoreData();

    // Moves at most 8192 body bytes to `out` and returns how many (0 if none).
    std::int64_t ReadChunk(std::ostream& out);

    // Fetches `url` and parses the whole body as JSON into `tree`; false (logged)
    // when the request failed, the body broke off or is not JSON. With `body`, the
    // body's exact bytes are stored there too when true comes back.
    bool GetJson(const std::string& url, boost::property_tree::ptree& tree, const Headers& headers,
                 std::string* body = nullptr);

    // HTTP status of the final response head of the last Request (after redirects);
    // 0 when no response head arrived.
    int status() const { return status_; }
    // Whether the response head arrived and its status counts as success.
    bool ok() const { return ok_; }
    RequestState state() const { return state_; }
    // Body length announced by the response (after the 416 rule); -1 without one.
    std::int64_t contentLength() const { return contentLength_.load(); }
    // First byte of the resource to ask for; 0 asks for all of it. Set before Request.
    std::int64_t rangeStart() const { return rangeStart_.load(); }
    void setRangeStart(std::int64_t start) { rangeStart_.store(start); }
    // Put position of the owner's output stream after the last chunk; -1 when that
    // stream had failed.
    std::int64_t outputPosition() const { return outputPosition_.load(); }
    // outputPosition / (rangeStart + contentLength); 0 when that total is not positive
    // (1 for a resource already complete at rangeStart).
    double progress() const { return progress_.load(); }
    // Extension, dot included, of the served file's name; empty when none is known.
    const std::string& fileExtension() const { return fileExtension_; }

private:
    // One GET to `uri` and the response head; true when a response head arrived.
    bool SendRequest(const Poco::URI& uri, bool hasCredentials, const std::string& user,
                     const std::string& password, const Headers& headers);
    void UseSession(const std::string& host, std::uint16_t port, bool secure);
    // Ends reading the current body; a body not read to its end costs the connection.
    void DropBody();
    void CloseConnection();
    // Settles a request that got no response head: logs why, ConnectionFailed.
    void FailConnection(const std::string& url, const std::string& reason);
    void ApplyRangeNotSatisfiable();
    void ReadFailedResponse();
    void ApplyContentDisposition();
    double ProgressFraction() const;

    std::unique_ptr<Poco::Net::HTTPClientSession> session_;
    BodyReader* sessionReader_ = nullptr;  // session_ as a BodyReader, when it is one
    ResponseBody body_;
    Poco::Net::HTTPResponse response_;
    std::string target_;
    std::int64_t bytesRead_ = 0;
    std::atomic<double> progress_{0.0};
    std::atomic<std::int64_t> outputPosition_{0};
    RequestState state_ = RequestState::Pending;
    bool ok_ = false;
    int status_ = 0;
    std::atomic<std::int64_t> contentLength_{0};
    std::atomic<std::int64_t> rangeStart_{0};
    std::string fileExtension_;
    Poco::Timespan connectTimeout_;
    Poco::Timespan sendReceiveTimeout_;
};

}  // namespace Korvane::UpdateManager
