#pragma once

#include "RequestState.h"
#include "ResponseReader.h"
#include "TransferPace.h"
#include "platform/Socket.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>
#include <boost/property_tree/ptree.hpp>

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <string>

namespace Korvane::UpdateManager {

// The program's HTTP client: GET requests, optionally from a byte offset on, with the
// body handed out in chunks of at most 8192 bytes while byte counters, a progress
// fraction and a final state tell the owner how the transfer went. Redirects (301,
// 302, 303, 307, 308) are followed, at most 5, never from https to http. The session
// is kept for the next request to the same scheme, host and port. Each new session
// goes through the proxy that the system's settings name for its URL (ProxyFor):
// http in absolute form, https through a CONNECT tunnel; every log line of a request
// says "(direct)" or "(via proxy http://host:port)".
//
// Every request has limits: a body larger than the body limit ends Failed, a request
// that brings less than 1 KiB in 60 s (SetLowSpeedLimit; response head, chunk lines and
// body alike) ends Interrupted, or ConnectionFailed before its response head, and with
// a deadline set, the whole request must end within it. Responses are read by a
// ResponseReader: a malformed head or framing (a negative or repeated Content-Length,
// an unknown Transfer-Encoding, an oversized line) ends the request Failed. A refused
// answer's body is read only as far as its first 4 KiB, for the log. Server text in log
// lines has its control characters escaped. Every request carries the User-Agent of
// UserAgent().
//
// Driven by one thread at a time; progress, outputPosition, contentLength and
// rangeStart may be read from any thread while a transfer runs. Failures come back
// as ok() and state() with one line on the "web" log channel; passwords never reach
// the log.
class WebClient : private ReadGate {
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
    // Time within which each request from now on must end, from connecting to the end
    // of its body; 0 (the default) for none. A request out of time before its response
    // head ends ConnectionFailed, after it Interrupted.
    void SetDeadline(const Poco::Timespan& total);
    // Each request's body from now on must bring `leastBytes` within every `window`
    // (the first one starting with the request), else it ends Interrupted. Default:
    // 1 KiB within 60 s; a window of 0 switches the rule off.
    void SetLowSpeedLimit(std::int64_t leastBytes, const Poco::Timespan& window);
    // Most body bytes a request from now on may bring, -1 (the default) for no limit.
    // A larger body, by its announced length or as it arrives, ends Failed; no byte
    // past the limit is handed out.
    void SetBodyLimit(std::int64_t limit);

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

    // Ends the connection of the request under way, from any thread: a read blocked
    // on it returns at once and the request or its body fails (ConnectionFailed or a
    // broken body). Every request made until ClearAbort fails the same way.
    void Abort();
    // Lets requests through again after Abort. Driving thread, while no request runs.
    void ClearAbort();

    // Fetches `url` and parses the whole body as JSON into `tree`; false (logged)
    // when the request failed, the body broke off, is larger than 4 MiB, nests deeper
    // than 64 levels or is not JSON. Chunked and length-less bodies are read to their end.
    // With `body`, the body's exact bytes are stored there too when true comes back.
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
    // Whether the last request's body ended Failed for being larger than the body limit.
    bool bodyOverLimit() const { return overLimit_ || (bodyLimit_ >= 0 && contentLength_ > bodyLimit_); }
    // The final response head of the last Request.
    const Poco::Net::HTTPResponse& response() const { return response_; }

private:
    // One GET to `uri` and the response head; true when a response head arrived.
    bool SendRequest(const Poco::URI& uri, bool hasCredentials, const std::string& user,
                     const std::string& password, const Headers& headers);
    // Keeps the session when it serves `uri`'s scheme, host and port; else makes one,
    // through the proxy that the system's settings name for `uri`.
    void UseSession(const Poco::URI& uri);
    void LogProxyRefusal(int status, const std::string& reason);
    // Settles a request whose response head could not be read: drops the connection.
    void EndHead(RequestState state);
    // ReadGate: the request's pace decides before each read from the connection.
    const char* BeforeRead() override;
    void Received(std::size_t bytes) override;
    // Ends reading the current body; a body not read to its end costs the connection.
    void DropBody();
    // Drops the body and its connection; the request ends with `state`.
    void EndBody(RequestState state);
    // Session time-outs cut to what the request's pace leaves, for the next step.
    void ApplyTimeouts();
    void CloseConnection();
    // Makes the session's connection reachable for Abort, and ends it at once when an
    // abort came first; Withdraw undoes that before the connection may close.
    void PublishConnection();
    void WithdrawConnection();
    // Settles a request that got no response head: logs why, ConnectionFailed.
    void FailConnection(const std::string& url, const std::string& reason);
    void ApplyRangeNotSatisfiable();
    void ReadFailedResponse();
    void ApplyContentDisposition();
    double ProgressFraction() const;

    std::unique_ptr<Poco::Net::HTTPClientSession> session_;
    Connection* connection_ = nullptr;  // session_ as a Connection
    ResponseReader body_;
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
    std::string proxyName_;  // of the session's proxy, without credentials; "" when direct
    // " (direct)" or " (via proxy http://host:port)": how the session connects, for
    // every log line of a request; it may say the failure of the choice.
    std::string route_ = " (direct)";
    Poco::Timespan connectTimeout_;
    Poco::Timespan sendReceiveTimeout_;
    Poco::Timespan deadline_;
    std::int64_t lowSpeedBytes_;
    Poco::Timespan lowSpeedWindow_;
    std::int64_t bodyLimit_ = -1;
    bool overLimit_ = false;  // the body brought more than bodyLimit_
    TransferPace pace_;
    Poco::Timespan appliedTimeout_;  // send and receive time-out last given to the connection
    std::mutex abortMutex_;
    bool aborted_ = false;                                // guarded by abortMutex_
    std::intptr_t connectionHold_ = Platform::kNoSocketHold;  // guarded by abortMutex_
};

}  // namespace Korvane::UpdateManager
