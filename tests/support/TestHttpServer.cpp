/*
 * An HTTP or HTTPS server on the loopback address that answers from a table of handlers and can
 * misbehave on request: late, slow, stalled, cut-off or raw replies. Each request is copied into a
 * ReceivedRequest, recorded and matched by Answer, and the Reply that comes back is then played
 * out by RequestHandler. One mutex guards the routes, the recorded requests and the stop flag.
 * Delays go through Pause, which the destructor cuts short so that no handler thread outlives the
 * server object.
 */
#include "TestHttpServer.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPRequestHandler.h>
#include <Poco/Net/HTTPRequestHandlerFactory.h>
#include <Poco/Net/HTTPServerParams.h>
#include <Poco/Net/HTTPServerRequest.h>
#include <Poco/Net/HTTPServerRequestImpl.h>
#include <Poco/Net/HTTPServerResponse.h>
#include <Poco/Net/NetException.h>
#include <Poco/Net/SecureServerSocket.h>
#include <Poco/Net/ServerSocket.h>
#include <Poco/String.h>
#include <Poco/URI.h>

#include <algorithm>

namespace Korvane::Testing {

namespace {

// A connection occupies one pool thread while it is served, so this also bounds how many are
// served at once.
constexpr int kMaxThreads = 16;
// Sets both the pause between throttled pieces and, with the rate, their size.
constexpr std::chrono::milliseconds kThrottleTick{20};

// Port 0 lets the system choose a free port, so servers running side by side do not collide.
Poco::Net::SocketAddress Loopback() { return Poco::Net::SocketAddress("127.0.0.1", 0); }

}  // namespace

// Names match without regard to case and the first match wins. An absent header and an empty one
// both give ""; HasHeader tells them apart.
std::string ReceivedRequest::Header(const std::string& name) const {
    for (const auto& [key, value] : headers) {
        if (Poco::icompare(key, name) == 0) {
            return value;
        }
    }
    return "";
}

bool ReceivedRequest::HasHeader(const std::string& name) const {
    return std::any_of(headers.begin(), headers.end(),
                       [&](const auto& header) { return Poco::icompare(header.first, name) == 0; });
}

namespace {

// The first and (if given) last byte of "bytes=A-" or "bytes=A-B"; false for any
// other range.
bool ParseRange(const std::string& range, std::uint64_t& first, std::uint64_t& last, bool& hasLast) {
    const std::string prefix = "bytes=";
    const std::size_t dash = range.find('-');
    // A missing header arrives as "" and fails the prefix test. The last condition turns down
    // suffix ranges such as "bytes=-5", which also means that the first number has at least one
    // character below.
    if (range.compare(0, prefix.size(), prefix) != 0 || dash == std::string::npos || dash == prefix.size()) {
        return false;
    }
    const std::string from = range.substr(prefix.size(), dash - prefix.size());
    const std::string to = range.substr(dash + 1);
    const auto digits = [](const std::string& text) {
        return std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    };
    // A list such as "bytes=0-1,5-6" fails here, because everything after the first dash, "1,5-6",
    // must be digits.
    if (!digits(from) || !digits(to)) {
        return false;
    }
    first = std::stoull(from);
    hasLast = !to.empty();
    last = hasLast ? std::stoull(to) : 0;
    return true;
}

}  // namespace

// Answers 206 with the requested part, 416 when the range starts past the end, and the whole
// content when there is no range or ParseRange does not accept it.
Reply ServeContent(const std::string& content, const ReceivedRequest& request) {
    Reply reply;
    reply.headers.emplace_back("Accept-Ranges", "bytes");
    const std::string size = std::to_string(content.size());
    std::uint64_t first = 0;
    std::uint64_t last = 0;
    bool hasLast = false;
    if (!ParseRange(request.Header("Range"), first, last, hasLast)) {
        reply.body = content;
        return reply;
    }
    // Empty content ends up here for any accepted range, which keeps size() - 1 below from
    // wrapping around.
    if (first >= content.size()) {
        reply.status = 416;
        reply.headers.emplace_back("Content-Range", "bytes */" + size);
        return reply;
    }
    // The last byte is inclusive and is cut to the content. For 10 bytes, "bytes=4-" and
    // "bytes=4-99" both give last = 9, six bytes, and "bytes 4-9/10".
    last = hasLast ? std::min<std::uint64_t>(last, content.size() - 1) : content.size() - 1;
    reply.status = 206;
    reply.body = content.substr(first, last - first + 1);
    reply.headers.emplace_back("Content-Range", "bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" + size);
    return reply;
}

Reply Respond(int status, const std::string& body) {
    Reply reply;
    reply.status = status;
    reply.body = body;
    return reply;
}

Reply WithFraming(const std::string& body, Reply::Framing framing) {
    Reply reply;
    reply.body = body;
    reply.framing = framing;
    return reply;
}

Reply RedirectTo(int status, const std::string& location) {
    Reply reply;
    reply.status = status;
    reply.headers.emplace_back("Location", location);
    reply.headers.emplace_back("Content-Type", "text/html");
    reply.body = "<html><body>Moved to <a href=\"" + location + "\">here</a></body></html>";
    return reply;
}

bool HasBasicAuthorization(const ReceivedRequest& request, const std::string& user, const std::string& password) {
    const std::string authorization = request.Header("Authorization");
    const std::string scheme = "Basic ";
    // The scheme is compared with exact case and one space.
    if (authorization.compare(0, scheme.size(), scheme) != 0) {
        return false;
    }
    try {
        const Poco::Net::HTTPBasicCredentials credentials(authorization.substr(scheme.size()));
        return credentials.getUsername() == user && credentials.getPassword() == password;
    } catch (const Poco::Exception&) {
        return false;
    }
}

// Plays one Reply to the client. The order is fixed: delay, hang-up, raw bytes, then a regular
// response, whose status, headers and framing must be complete before send() writes them out.
// Whenever the exchange does not end as a regular response, keep-alive is switched off so that the
// connection closes.
class TestHttpServer::RequestHandler : public Poco::Net::HTTPRequestHandler {
public:
    explicit RequestHandler(TestHttpServer& server) : server_(server) {}

    void handleRequest(Poco::Net::HTTPServerRequest& request, Poco::Net::HTTPServerResponse& response) override {
        ReceivedRequest received;
        received.method = request.getMethod();
        received.target = request.getURI();
        for (const auto& header : request) {
            received.headers.emplace_back(header.first, header.second);
        }
        received.client = request.clientAddress().toString();
        const Reply reply = server_.Answer(received);

        // Pause answers false when the server is shutting down. Returning without send() leaves
        // the client with no response at all.
        if (!server_.Pause(reply.headDelay) || reply.hangUp) {
            response.setKeepAlive(false);
            return;
        }
        if (!reply.raw.empty()) {
            response.setKeepAlive(false);
            // Raw bytes go straight to the socket, past the response object, so a reply can be
            // anything, including invalid HTTP.
            SendRaw(reply, dynamic_cast<Poco::Net::HTTPServerRequestImpl&>(request).socket());
            return;
        }
        response.setStatus(static_cast<Poco::Net::HTTPResponse::HTTPStatus>(reply.status));
        for (const auto& [name, value] : reply.headers) {
            response.add(name, value);
        }
        switch (reply.framing) {
        case Reply::Framing::ContentLength:
            // Announces the full length even if closeAfter cuts the body. With a 10-byte body
            // repeated 3 times and closeAfter 12, the client is promised 30 bytes and gets 12.
            response.setContentLength64(static_cast<Poco::Int64>(reply.body.size() * reply.bodyRepeats));
            break;
        case Reply::Framing::Chunked:
            response.setChunkedTransferEncoding(true);
            break;
        case Reply::Framing::CloseDelimited:
            response.setKeepAlive(false);
            break;
        }
        const std::size_t toSend = std::min(reply.closeAfter, reply.body.size() * reply.bodyRepeats);
        // After a cut body the connection has to close, or the client would go on waiting for the
        // rest.
        if (toSend < reply.body.size() * reply.bodyRepeats) {
            response.setKeepAlive(false);
        }
        std::ostream& out = response.send();
        SendBody(reply, toSend, out);
    }

private:
    // Sends the bytes before rawDripFrom at once and the others in pieces of rawPiece with
    // rawPause between them. rawPiece must be above zero, or the loop would never advance.
    void SendRaw(const Reply& reply, Poco::Net::StreamSocket& socket) {
        try {
            const std::size_t first = std::min(reply.rawDripFrom, reply.raw.size());
            if (first > 0) {
                socket.sendBytes(reply.raw.data(), static_cast<int>(first));
            }
            for (std::size_t sent = first; sent < reply.raw.size();) {
                const std::size_t count = std::min(reply.rawPiece, reply.raw.size() - sent);
                socket.sendBytes(reply.raw.data() + sent, static_cast<int>(count));
                sent += count;
                // No pause follows the last piece.
                if (sent < reply.raw.size() && !server_.Pause(reply.rawPause)) {
                    return;
                }
            }
        } catch (const Poco::Exception&) {
            // The client went away.
        }
    }

    // Writes toSend bytes of the repeated body, at full speed or throttled, with at most one stall
    // on the way. It ends early when the stream fails or the server stops.
    void SendBody(const Reply& reply, std::size_t toSend, std::ostream& out) {
        const std::size_t fullSpeed = 64 * 1024;
        // At 100000 bytes per second a piece is 100000 * 20 / 1000 = 2000 bytes. Very low rates
        // round down to 0 and are raised to 1, since an empty piece would make no progress.
        const std::size_t throttled =
            reply.bytesPerSecond > 0 ? std::max<std::size_t>(1, reply.bytesPerSecond * kThrottleTick.count() / 1000)
                                     : fullSpeed;
        std::size_t sent = 0;
        bool stalled = false;
        while (out.good()) {
            // Tested before the end of the body, so a stall placed exactly at the end holds the
            // response open after its last byte. The flag keeps it from starting again at the same
            // position.
            if (!stalled && sent == reply.stallAfter) {
                stalled = true;
                // Hands over what was written so far, so that the client is waiting in the middle
                // of the body and not for buffered bytes.
                out.flush();
                if (!server_.Pause(reply.stallFor)) {
                    return;
                }
            }
            if (sent >= toSend) {
                break;
            }
            // When a rate is set and this is false, sent is below throttleFrom, so the subtraction
            // below cannot wrap.
            const bool throttle = reply.bytesPerSecond > 0 && sent >= reply.throttleFrom;
            // Full-speed pieces stop where the rate starts to hold.
            const std::size_t piece = throttle                   ? throttled
                                      : reply.bytesPerSecond > 0 ? std::min(fullSpeed, reply.throttleFrom - sent)
                                                                 : fullSpeed;
            // Pieces end exactly at stallAfter; the equality test above would otherwise step over
            // it.
            const std::size_t limit = !stalled && reply.stallAfter > sent ? std::min(toSend, reply.stallAfter) : toSend;
            // With a 10-byte body and 25 bytes sent, the offset is 5 and at most 5 bytes follow
            // before the body starts over. An empty body never gets here, since toSend is then 0
            // and the loop has ended.
            const std::size_t offset = sent % reply.body.size();
            const std::size_t count = std::min({piece, limit - sent, reply.body.size() - offset});
            out.write(reply.body.data() + offset, static_cast<std::streamsize>(count));
            sent += count;
            if (throttle) {
                out.flush();
                if (!server_.Pause(kThrottleTick)) {
                    return;
                }
            }
        }
        out.flush();
    }

    TestHttpServer& server_;
};

class TestHttpServer::HandlerFactory : public Poco::Net::HTTPRequestHandlerFactory {
public:
    explicit HandlerFactory(TestHttpServer& server) : server_(server) {}
    // POCO asks for a handler for each request and deletes it afterwards.
    Poco::Net::HTTPRequestHandler* createRequestHandler(const Poco::Net::HTTPServerRequest&) override {
        return new RequestHandler(server_);
    }

private:
    TestHttpServer& server_;
};

TestHttpServer::TestHttpServer() : threads_(2, kMaxThreads) { Start(Poco::Net::ServerSocket(Loopback())); }

TestHttpServer::TestHttpServer(const std::string& certificateFile, const std::string& privateKeyFile)
    : secure_(true), threads_(2, kMaxThreads) {
    // VERIFY_NONE: clients are not asked for a certificate.
    Poco::Net::Context::Ptr context = new Poco::Net::Context(Poco::Net::Context::TLS_SERVER_USE, privateKeyFile,
                                                             certificateFile, "", Poco::Net::Context::VERIFY_NONE);
    Start(Poco::Net::SecureServerSocket(Loopback(), 64, context));
}

void TestHttpServer::Start(const Poco::Net::ServerSocket& socket) {
    // Read back from the bound socket, since the system chose the port; Url needs it.
    port_ = socket.address().port();
    Poco::Net::HTTPServerParams::Ptr params = new Poco::Net::HTTPServerParams;
    params->setKeepAlive(true);
    params->setMaxThreads(kMaxThreads);
    params->setTimeout(Poco::Timespan(10, 0));
    // The HTTP server takes over the factory. It is started last because requests can arrive from
    // then on.
    server_ = std::make_unique<Poco::Net::HTTPServer>(new HandlerFactory(*this), threads_, socket, params);
    server_->start();
}

// The flag is set under the mutex so that a thread about to wait in Pause cannot miss the wake-up.
// After that the connections are aborted and the pool is joined, because running handlers still
// use this object.
TestHttpServer::~TestHttpServer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopped_ = true;
    }
    stopping_.notify_all();
    server_->stopAll(true);
    threads_.joinAll();
}

// Replaces an earlier handler for the same path, also while the server runs; a request already
// being answered keeps the copy it took. The path is given without a query.
void TestHttpServer::Route(const std::string& path, Handler handler) {
    std::lock_guard<std::mutex> lock(mutex_);
    routes_[path] = std::move(handler);
}

void TestHttpServer::RouteContent(const std::string& path, const std::string& content) {
    Route(path, [content](const ReceivedRequest& request) { return ServeContent(content, request); });
}

std::string TestHttpServer::Url(const std::string& pathAndQuery, const std::string& host) const {
    return (secure_ ? "https://" : "http://") + host + ":" + std::to_string(port_) + pathAndQuery;
}

std::vector<ReceivedRequest> TestHttpServer::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

std::vector<ReceivedRequest> TestHttpServer::RequestsStartingWith(const std::string& prefix) const {
    std::vector<ReceivedRequest> found;
    for (const ReceivedRequest& request : Requests()) {
        // Matches only at position 0. The target is compared as received, with its query.
        if (request.target.rfind(prefix, 0) == 0) {
            found.push_back(request);
        }
    }
    return found;
}

// Records the request even if no route matches. The handler is copied and then called without the
// mutex, so it may itself call Route or Requests. Handlers can run on several threads at once and
// must guard state they share.
Reply TestHttpServer::Answer(const ReceivedRequest& request) {
    Handler handler;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(request);
        std::string path;
        try {
            // Drops the query and decodes escapes: "/a%20b?x=1" looks up "/a b". A target that
            // does not parse is looked up as it stands.
            path = Poco::URI(request.target).getPath();
        } catch (const Poco::Exception&) {
            path = request.target;
        }
        const auto route = routes_.find(path);
        if (route != routes_.end()) {
            handler = route->second;
        }
    }
    if (!handler) {
        Reply notFound;
        notFound.status = 404;
        notFound.body = "Not found";
        return notFound;
    }
    return handler(request);
}

// Waits for the duration or until the server stops, and returns false if it is stopping. The wait
// releases the mutex, so other requests go on meanwhile; a zero duration only checks the flag.
bool TestHttpServer::Pause(std::chrono::milliseconds duration) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (duration.count() > 0) {
        stopping_.wait_for(lock, duration, [this] { return stopped_; });
    }
    return !stopped_;
}

// Lets the system pick a port and closes the socket again. Nothing reserves the port afterwards.
std::uint16_t UnusedPort() {
    Poco::Net::ServerSocket socket(Loopback());
    const std::uint16_t port = socket.address().port();
    socket.close();
    return port;
}

// Tries to connect for up to one second; a refusal and a timeout both give false.
bool PortListens(std::uint16_t port) {
    try {
        Poco::Net::StreamSocket socket;
        socket.connect(Poco::Net::SocketAddress("127.0.0.1", port), Poco::Timespan(1, 0));
        return true;
    } catch (const Poco::Exception&) {
        return false;
    }
}

}  // namespace Korvane::Testing

// ThreadSanitizer reads this when the program starts (other builds never call it).
// Two kinds of report from inside POCO are false: POCO is not built with the
// sanitizer, so the atomic reference counts by which its server hands a connection's
// event delegate between threads are invisible to it; and the test server and its
// clients order their work through sockets within one process, which it does not see
// either (it reports the server closing a descriptor as racing with a client's
// earlier write to a descriptor of the same number).
extern "C" const char* __tsan_default_suppressions() {
    // The two literals join into one string with one suppression per line.
    return "race:Poco::Net::SocketImpl::close\n"
           "race:Poco::Net::HTTPServerConnection\n";
}
