#include "WebClient.h"

#include "BoundedJson.h"
#include "CreateSession.h"
#include "Log.h"
#include "LogText.h"
#include "ProxyServer.h"
#include "ProxyTunnel.h"
#include "RedactedUrl.h"
#include "web/InputLimits.h"
#include "web/ResponseHeaders.h"
#include "web/UserAgent.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPCredentials.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/SocketImpl.h>
#include <Poco/String.h>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <algorithm>
#include <chrono>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "web";
constexpr int kMaxRedirects = 5;
const Poco::Timespan kDefaultConnectTimeout(30, 0);
const Poco::Timespan kDefaultSendReceiveTimeout(60, 0);

// The URL with "http://" in front when it names neither http nor https.
std::string WithScheme(const std::string& url) {
    if (boost::algorithm::istarts_with(url, "https://") || boost::algorithm::istarts_with(url, "http://")) {
        return url;
    }
    return "http://" + url;
}

// The response head as the library writes it, with the URL of a Location header
// redacted.
std::string HeadForLog(const Poco::Net::HTTPResponse& response) {
    std::ostringstream written;
    response.write(written);
    std::istringstream lines(written.str());
    std::string head;
    const std::string location = "location:";
    for (std::string line; std::getline(lines, line);) {
        if (boost::algorithm::istarts_with(line, location)) {
            line = line.substr(0, location.size()) + RedactedUrl(line.substr(location.size()));
        }
        head += line + '\n';
    }
    return LogText(head);
}

// Path and query as the URI class renders them, encoded once more (so '%' becomes
// "%25"), with ';' and ',' encoded too; "/" for an empty path.
std::string RequestTarget(const Poco::URI& uri) {
    std::string pathAndQuery = uri.getPathAndQuery();
    if (pathAndQuery.empty()) {
        pathAndQuery = "/";
    }
    std::string target;
    Poco::URI::encode(pathAndQuery, ";,", target);
    return target;
}

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool IsSuccess(int status) { return status == 200 || status == 201 || status == 202 || status == 206; }

bool SameOrigin(const Poco::URI& a, const Poco::URI& b) {
    return a.getScheme() == b.getScheme() && a.getHost() == b.getHost() && a.getPort() == b.getPort();
}

}  // namespace

WebClient::WebClient()
    : session_(CreateSession("", 0, false)),
      connectTimeout_(kDefaultConnectTimeout),
      sendReceiveTimeout_(kDefaultSendReceiveTimeout),
      lowSpeedBytes_(kLowSpeedBytes),
      lowSpeedWindow_(std::chrono::microseconds(kLowSpeedWindow).count()) {
    connection_ = dynamic_cast<Connection*>(session_.get());
}

WebClient::~WebClient() { WithdrawConnection(); }

void WebClient::SetTimeouts(const Poco::Timespan& connect, const Poco::Timespan& sendReceive) {
    connectTimeout_ = connect;
    sendReceiveTimeout_ = sendReceive;
    session_->setTimeout(connectTimeout_, sendReceiveTimeout_, sendReceiveTimeout_);
}

void WebClient::SetDeadline(const Poco::Timespan& total) { deadline_ = total; }

void WebClient::SetLowSpeedLimit(std::int64_t leastBytes, const Poco::Timespan& window) {
    lowSpeedBytes_ = leastBytes;
    lowSpeedWindow_ = window;
}

void WebClient::SetBodyLimit(std::int64_t limit) { bodyLimit_ = limit; }

void WebClient::Request(const std::string& url, const Headers& headers) {
    DropBody();
    state_ = RequestState::Pending;
    status_ = 0;
    progress_ = 0.0;
    bytesRead_ = 0;
    overLimit_ = false;
    pace_.Start(deadline_, lowSpeedBytes_, lowSpeedWindow_);

    Poco::URI uri(WithScheme(url));
    fileExtension_ = PathExtension(uri.getPath());
    bool hasCredentials = !uri.getUserInfo().empty();
    std::string user;
    std::string password;
    if (hasCredentials) {
        Poco::Net::HTTPCredentials::extractCredentials(uri, user, password);
        uri.setUserInfo("");
    }

    try {
        for (int redirects = 0;; ++redirects) {
            if (!SendRequest(uri, hasCredentials, user, password, headers)) {
                return;
            }
            const std::string location = response_.get("Location", "");
            if (!IsRedirect(response_.getStatus()) || location.empty()) {
                break;
            }
            Poco::URI next(uri);
            bool readable = true;
            try {
                next.resolve(location);
            } catch (const Poco::SyntaxException&) {
                readable = false;
            }
            const std::string nextCredentials = next.getUserInfo();
            next.setUserInfo("");
            const std::string scheme = next.getScheme();
            const char* refusal = !readable                                        ? "unreadable location"
                                  : redirects == kMaxRedirects                     ? "too many redirects"
                                  : scheme != "http" && scheme != "https"          ? "unsupported scheme"
                                  : uri.getScheme() == "https" && scheme == "http" ? "https to http"
                                                                                   : nullptr;
            if (refusal != nullptr) {
                Log(kChannel, LOG_ERROR, "Redirect refused (", refusal, "): ", LogText(RedactedUrl(target_)), " -> ",
                    LogText(RedactedUrl(readable ? next.toString() : location)), route_);
                ok_ = false;
                DropBody();
                state_ = RequestState::Failed;
                return;
            }
            DropBody();
            if (!nextCredentials.empty()) {
                hasCredentials = true;
                Poco::Net::HTTPCredentials::extractCredentials(nextCredentials, user, password);
            } else if (!SameOrigin(uri, next)) {
                hasCredentials = false;
                user.clear();
                password.clear();
            }
            Log(kChannel, LOG_INFO, "Redirected to ", LogText(RedactedUrl(next.toString())), route_);
            fileExtension_ = PathExtension(next.getPath());
            uri = next;
        }

        status_ = response_.getStatus();
        contentLength_ = body_.Length();
        ok_ = IsSuccess(status_);
        if (response_.getStatus() == Poco::Net::HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE) {
            ApplyRangeNotSatisfiable();
        }
        if (!ok_) {
            ReadFailedResponse();
            if (status_ == Poco::Net::HTTPResponse::HTTP_PROXY_AUTHENTICATION_REQUIRED && !proxyName_.empty()) {
                LogProxyRefusal(status_, response_.getReason());
            }
        }
        ApplyContentDisposition();
        progress_ = ProgressFraction();
    } catch (const ProxyRefusal& refusal) {
        LogProxyRefusal(refusal.code(), refusal.message());
        ok_ = false;
        status_ = refusal.code();
        DropBody();
        CloseConnection();
        state_ = RequestState::Failed;
    } catch (const Poco::Exception& error) {
        FailConnection(url, error.displayText());
    } catch (const std::exception& error) {
        FailConnection(url, error.what());
    }
}

bool WebClient::SendRequest(const Poco::URI& uri, bool hasCredentials, const std::string& user,
                            const std::string& password, const Headers& headers) {
    UseSession(uri);
    target_ = RequestTarget(uri);
    Log(kChannel, LOG_INFO, "Request URI: ", LogText(RedactedUrl(target_)), route_);

    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target_, Poco::Net::HTTPMessage::HTTP_1_1);
    request.set("User-Agent", UserAgent());
    if (hasCredentials) {
        Log(kChannel, LOG_DEBUG, "Authenticate with ", user, route_);
        Poco::Net::HTTPBasicCredentials(user, password).authenticate(request);
    }
    for (const auto& [name, value] : headers) {
        request.set(name, value);
    }
    if (rangeStart_ > 0) {
        request.set("Range", "bytes=" + std::to_string(rangeStart_.load()) + "-");
    }

    ApplyTimeouts();
    session_->sendRequest(request);
    PublishConnection();
    if (connection_ == nullptr) {
        throw std::logic_error("the session cannot be read directly");
    }
    connection_->FinishRequest();
    switch (body_.ReadHead(*connection_, this, response_)) {
    case ResponseReader::HeadOutcome::Read:
        break;
    case ResponseReader::HeadOutcome::Closed:
        EndHead(RequestState::ConnectionFailed);
        Log(kChannel, LOG_ERROR, "Connection failed.", route_);
        return false;
    case ResponseReader::HeadOutcome::Stopped:
        EndHead(RequestState::ConnectionFailed);
        Log(kChannel, LOG_ERROR, "No response head from ", LogText(RedactedUrl(target_)), ": ", body_.Reason(), route_);
        return false;
    case ResponseReader::HeadOutcome::Malformed:
        EndHead(RequestState::Failed);
        Log(kChannel, LOG_ERROR, "Malformed response to ", LogText(RedactedUrl(target_)), ": ", LogText(body_.Reason()),
            route_);
        return false;
    }
    if (CLog::Instance().IsEnabled(kChannel, LOG_DEBUG)) {
        Log(kChannel, LOG_DEBUG, "Response Header: ", HeadForLog(response_), route_.substr(1), '\n');
    }
    return true;
}

void WebClient::UseSession(const Poco::URI& uri) {
    const std::string& host = uri.getHost();
    const std::uint16_t port = uri.getPort();
    const bool secure = uri.getScheme() == "https";
    if (session_->secure() == secure && session_->getHost() == host && session_->getPort() == port) {
        return;
    }
    // The proxy is chosen once per session: the settings do not change while one runs.
    std::optional<ProxyServer> proxy;
    try {
        proxy = ProxyFor(uri);
    } catch (const std::exception&) {
        route_ = " (unusable proxy setting)";
        throw;
    }
    // Made before the old one goes: CreateSession may throw (no TLS context).
    std::unique_ptr<Poco::Net::HTTPClientSession> fresh = CreateSession(host, port, secure, proxy);
    proxyName_ = proxy ? proxy->Name() : "";
    route_ = proxy ? " (via proxy " + proxyName_ + ")" : " (direct)";
    fresh->setTimeout(connectTimeout_, sendReceiveTimeout_, sendReceiveTimeout_);
    WithdrawConnection();
    session_ = std::move(fresh);
    connection_ = dynamic_cast<Connection*>(session_.get());
}

void WebClient::ApplyTimeouts() {
    const Poco::Timespan connect = pace_.Wait(connectTimeout_);
    const Poco::Timespan sendReceive = pace_.Wait(sendReceiveTimeout_);
    session_->setTimeout(connect, sendReceive, sendReceive);
    // A new connection takes the session's time-outs; an open one needs them set, which
    // costs system calls, so only when they change.
    if (session_->connected() && sendReceive != appliedTimeout_) {
        session_->socket().setReceiveTimeout(sendReceive);
        session_->socket().setSendTimeout(sendReceive);
    }
    appliedTimeout_ = sendReceive;
}

void WebClient::FailConnection(const std::string& url, const std::string& reason) {
    Log(kChannel, LOG_ERROR, "Error connecting to ", LogText(RedactedUrl(url)), ": ", LogText(RedactedUrls(reason)),
        route_);
    ok_ = false;
    DropBody();
    CloseConnection();
    state_ = RequestState::ConnectionFailed;
}

void WebClient::EndHead(RequestState state) {
    ok_ = false;
    DropBody();
    CloseConnection();
    state_ = state;
}

const char* WebClient::BeforeRead() {
    if (const char* reason = pace_.Check()) {
        return reason;
    }
    ApplyTimeouts();
    return nullptr;
}

void WebClient::Received(std::size_t bytes) { pace_.Count(static_cast<std::int64_t>(bytes)); }

void WebClient::LogProxyRefusal(int status, const std::string& reason) {
    Log(kChannel, LOG_ERROR, "Proxy ", proxyName_, " refused the request for ", LogText(RedactedUrl(target_)), ": ", status, " ",
        LogText(reason));
}

void WebClient::DropBody() {
    WithdrawConnection();
    if (body_.IsOpen() && !body_.Close()) {
        CloseConnection();
    }
}

void WebClient::CloseConnection() {
    WithdrawConnection();
    if (session_) {
        session_->reset();
    }
}

void WebClient::Abort() {
    std::lock_guard<std::mutex> lock(abortMutex_);
    aborted_ = true;
    Platform::ShutdownSocket(connectionHold_);
}

void WebClient::ClearAbort() {
    std::lock_guard<std::mutex> lock(abortMutex_);
    aborted_ = false;
}

void WebClient::PublishConnection() {
    const std::intptr_t socket = static_cast<std::intptr_t>(session_->socket().impl()->sockfd());
    std::lock_guard<std::mutex> lock(abortMutex_);
    Platform::ReleaseSocket(connectionHold_);
    connectionHold_ = Platform::HoldSocket(socket);
    if (aborted_) {
        Platform::ShutdownSocket(connectionHold_);
    }
}

void WebClient::WithdrawConnection() {
    std::lock_guard<std::mutex> lock(abortMutex_);
    Platform::ReleaseSocket(connectionHold_);
    connectionHold_ = Platform::kNoSocketHold;
}

void WebClient::ApplyRangeNotSatisfiable() {
    const std::string contentRange = response_.get("Content-Range", "");
    const std::size_t slash = contentRange.rfind('/');
    if (slash == std::string::npos) {
        return;
    }
    const std::optional<std::int64_t> total = DecimalNumber(contentRange.substr(slash + 1));
    if (!total) {
        Log(kChannel, LOG_ERROR, "Bad response header: Content-Range: ", LogText(contentRange), route_);
        state_ = RequestState::Failed;
        return;
    }
    contentLength_ = *total - rangeStart_;
    ok_ = contentLength_ == 0;
}

void WebClient::ReadFailedResponse() {
    // Only the start of the body: it is read for the log, and a server may send any
    // amount. What is left unread costs the connection.
    std::string text;
    while (text.size() < kErrorBodyLimit && body_.Good()) {
        const std::string_view piece = body_.Next(kErrorBodyLimit - text.size());
        if (piece.empty()) {
            break;
        }
        text.append(piece.data(), piece.size());
    }
    DropBody();
    state_ = RequestState::Failed;
    Log(kChannel, LOG_ERROR, "Request ", LogText(RedactedUrl(target_)), route_, " failed,\n  response:\n",
        LogText(RedactedUrls(text)));
}

void WebClient::ApplyContentDisposition() {
    const std::string disposition = response_.get("Content-Disposition", "");
    if (disposition.empty()) {
        return;
    }
    const std::string extension = DispositionExtension(disposition);
    if (!extension.empty()) {
        fileExtension_ = extension;
    }
}

double WebClient::ProgressFraction() const {
    const std::int64_t total = rangeStart_ + contentLength_;
    if (total > 0) {
        return static_cast<double>(outputPosition_) / static_cast<double>(total);
    }
    const bool completeRange = ok_ && response_.getStatus() == Poco::Net::HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE;
    return completeRange ? 1.0 : 0.0;
}

bool WebClient::HasMoreData() {
    if (!body_.IsOpen()) {
        return false;
    }
    const bool announced = contentLength_ >= 0;
    if (bodyLimit_ >= 0 && (overLimit_ || contentLength_ > bodyLimit_)) {
        Log(kChannel, LOG_ERROR, "Response to ", LogText(RedactedUrl(target_)), " is larger than ", bodyLimit_, " bytes",
            route_);
        EndBody(RequestState::Failed);
        return false;
    }
    if (announced ? bytesRead_ >= contentLength_ : body_.AtEnd()) {
        state_ = RequestState::Complete;
        DropBody();
        return false;
    }
    const char* stoppedBy = body_.StoppedBy();
    if (const char* reason = stoppedBy != nullptr ? stoppedBy : pace_.Check()) {
        Log(kChannel, LOG_ERROR, "Response to ", LogText(RedactedUrl(target_)), " abandoned after ", bytesRead_,
            " bytes: ", reason, route_);
        EndBody(RequestState::Interrupted);
        return false;
    }
    if (body_.Good()) {
        return true;
    }
    // Failed, or ended before the announced length.
    const bool pastEnd = announced && outputPosition_ >= rangeStart_ + contentLength_;
    EndBody(pastEnd ? RequestState::Failed : RequestState::Interrupted);
    return false;
}

void WebClient::EndBody(RequestState state) {
    DropBody();
    CloseConnection();
    state_ = state;
}

std::int64_t WebClient::ReadChunk(std::ostream& out) {
    if (!body_.IsOpen()) {
        return 0;
    }
    // A limited body is asked for one byte more than it may have, which shows whether
    // it is larger; that byte is never handed out.
    std::size_t wanted = kChunkSize;
    if (bodyLimit_ >= 0) {
        wanted = static_cast<std::size_t>(std::min<std::int64_t>(kChunkSize, bodyLimit_ - bytesRead_ + 1));
    }
    std::string_view piece = body_.Next(wanted);
    if (bodyLimit_ >= 0 && static_cast<std::int64_t>(piece.size()) > bodyLimit_ - bytesRead_) {
        overLimit_ = true;
        piece = piece.substr(0, static_cast<std::size_t>(bodyLimit_ - bytesRead_));
    }
    if (!piece.empty()) {
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        outputPosition_ = out.fail() ? -1 : static_cast<std::int64_t>(out.tellp());
        progress_ = ProgressFraction();
        bytesRead_ += static_cast<std::int64_t>(piece.size());
    }
    if (body_.Broken()) {
        CloseConnection();
    }
    return static_cast<std::int64_t>(piece.size());
}

bool WebClient::GetJson(const std::string& url, boost::property_tree::ptree& tree, const Headers& headers,
                        std::string* body) {
    std::ostringstream text;
    const std::int64_t bodyLimit = bodyLimit_;
    bodyLimit_ = kResourcesDocumentLimit;
    Request(url, headers);
    while (ok_ && HasMoreData()) {
        ReadChunk(text);
    }
    bodyLimit_ = bodyLimit;
    if (!ok_) {
        return false;
    }
    if (state_ == RequestState::Complete) {
        try {
            ReadJsonText(text.str(), tree);
            if (body != nullptr) {
                *body = text.str();
            }
            return true;
        } catch (const boost::property_tree::json_parser_error& error) {
            Log(kChannel, LOG_ERROR, "Invalid json format Response: ", LogText(error.message()));
        } catch (...) {
            Log(kChannel, LOG_ERROR, "Fatal error reading json response.");
        }
        Log(kChannel, LOG_DEBUG, "Received:\n", LogText(RedactedUrls(text.str())));
        return false;
    }
    switch (state_) {
    case RequestState::Interrupted:
        Log(kChannel, LOG_ERROR, "Failed to get resources, connection interrupted.");
        break;
    case RequestState::ConnectionFailed:
        Log(kChannel, LOG_ERROR, "Failed to get resources, connection failed.");
        break;
    case RequestState::Failed:
        Log(kChannel, LOG_ERROR, "Failed to get resources, response refused.");
        break;
    default:
        Log(kChannel, LOG_ERROR, "Failed to get resources. Unknown error.");
        break;
    }
    return false;
}

}  // namespace Korvane::UpdateManager
