#pragma once

#include <Poco/Net/HTTPServer.h>
#include <Poco/ThreadPool.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace Korvane::Testing {

// One request as the test server received it.
struct ReceivedRequest {
    std::string method;
    std::string target;  // request target as sent, not decoded
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
    std::string client;  // "address:port" of the client's end of the connection

    // Value of the first header named `name` (case-insensitive); "" when absent.
    std::string Header(const std::string& name) const;
    bool HasHeader(const std::string& name) const;
};

// What the server answers to one request, and how it misbehaves while answering.
struct Reply {
    enum class Framing {
        ContentLength,  // Content-Length: size of body
        Chunked,        // Transfer-Encoding: chunked
        CloseDelimited  // neither; the body ends when the connection closes
    };

    int status = 200;
    std::string body;
    // The body is `body` this many times over (a large body without its memory).
    std::size_t bodyRepeats = 1;
    std::vector<std::pair<std::string, std::string>> headers;  // extra headers, in order
    Framing framing = Framing::ContentLength;
    // Close the connection after sending this many body bytes (Content-Length still
    // announces the whole body).
    std::size_t closeAfter = SIZE_MAX;
    // Close the connection without sending a byte.
    bool hangUp = false;
    // Wait this long before sending the response head.
    std::chrono::milliseconds headDelay{0};
    // After sending `stallAfter` body bytes, send nothing for `stallFor`.
    std::size_t stallAfter = SIZE_MAX;
    std::chrono::milliseconds stallFor{0};
    // Send at about this rate; 0 sends as fast as the connection takes it.
    std::size_t bytesPerSecond = 0;
    // The rate holds from this many body bytes on; those before go at full speed.
    std::size_t throttleFrom = 0;
    // When not empty, sent as it is instead of an answer made of the fields above (a
    // head no well-behaved server writes): its first `rawDripFrom` bytes at once, the
    // rest in pieces of `rawPiece` bytes with `rawPause` after each; the connection
    // then closes (a raw head that lets the client keep it should say
    // "Connection: close" when more requests follow).
    std::string raw;
    std::size_t rawDripFrom = 0;
    std::size_t rawPiece = SIZE_MAX;
    std::chrono::milliseconds rawPause{0};
};

using Handler = std::function<Reply(const ReceivedRequest&)>;

// `content` served as a file: 200 with all of it; for "Range: bytes=A-" or
// "bytes=A-B", 206 with that part and Content-Range "bytes A-B/size"; a range
// starting at or past the end gives 416 with Content-Range "bytes */size".
Reply ServeContent(const std::string& content, const ReceivedRequest& request);

// A plain answer: `status` with `body`.
Reply Respond(int status, const std::string& body);

// 200 with `body`, framed as `framing` says.
Reply WithFraming(const std::string& body, Reply::Framing framing);

// A redirect with `status` (301, 302, ...) to `location`, with a short HTML body.
Reply RedirectTo(int status, const std::string& location);

// Whether the request carries Basic authorization for exactly `user` and `password`.
bool HasBasicAuthorization(const ReceivedRequest& request, const std::string& user, const std::string& password);

// An HTTP/1.1 server on 127.0.0.1 (a free port) running in this process, plain or
// over TLS, whose answers tests script per request path. Persistent connections are
// allowed. Stalls end early when the server is destroyed, so a test never waits for
// them. Requests for a path without a route get 404.
class TestHttpServer {
public:
    // Plain HTTP.
    TestHttpServer();
    // HTTPS with the PEM certificate (chain) and private key files given.
    TestHttpServer(const std::string& certificateFile, const std::string& privateKeyFile);
    ~TestHttpServer();
    TestHttpServer(const TestHttpServer&) = delete;
    TestHttpServer& operator=(const TestHttpServer&) = delete;

    // Answers requests whose path (the target without its query, decoded) is `path`.
    // Handlers run on the server's threads: let them own (capture by value) what they use.
    void Route(const std::string& path, Handler handler);
    // Serves `content` at `path` with ServeContent.
    void RouteContent(const std::string& path, const std::string& content);

    std::uint16_t Port() const { return port_; }
    // "http://127.0.0.1:<port>" followed by `pathAndQuery` ("https://" for TLS); `host`
    // replaces 127.0.0.1 (it must still lead to 127.0.0.1).
    std::string Url(const std::string& pathAndQuery, const std::string& host = "127.0.0.1") const;

    // Every request received so far, oldest first.
    std::vector<ReceivedRequest> Requests() const;
    // The requests received so far whose target starts with `prefix`, oldest first.
    std::vector<ReceivedRequest> RequestsStartingWith(const std::string& prefix) const;

private:
    class RequestHandler;
    class HandlerFactory;

    void Start(const Poco::Net::ServerSocket& socket);
    Reply Answer(const ReceivedRequest& request);
    // Sleeps for `duration` unless the server is being destroyed; false when it is.
    bool Pause(std::chrono::milliseconds duration);

    bool secure_ = false;
    std::uint16_t port_ = 0;
    Poco::ThreadPool threads_;
    std::unique_ptr<Poco::Net::HTTPServer> server_;
    mutable std::mutex mutex_;
    std::condition_variable stopping_;
    bool stopped_ = false;
    std::map<std::string, Handler> routes_;
    std::vector<ReceivedRequest> requests_;
};

// A port on 127.0.0.1 where nothing listens (just released by this process).
std::uint16_t UnusedPort();

// Whether something on 127.0.0.1 takes connections at `port` (asked for at most 1 s).
bool PortListens(std::uint16_t port);

}  // namespace Korvane::Testing
