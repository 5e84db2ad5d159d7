#include "WebClient.h"

#include "CreateSession.h"
#include "Log.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPCredentials.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/String.h>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <limits>
#include <sstream>
#include <vector>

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

// The URL text with the password of its user information left out, for logs.
std::string WithoutPassword(const std::string& url) {
    const std::size_t schemeEnd = url.find("://");
    const std::size_t authorityStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
    const std::size_t at = url.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
    if (at == std::string::npos || at < authorityStart) {
        return url;
    }
    const std::size_t colon = url.find(':', authorityStart);
    if (colon == std::string::npos || colon > at) {
        return url;
    }
    return url.substr(0, colon) + url.substr(at);
}

// The response head as the library writes it, with any password in a Location
// header left out.
std::string HeadForLog(const Poco::Net::HTTPResponse& response) {
    std::ostringstream written;
    response.write(written);
    std::istringstream lines(written.str());
    std::string head;
    const std::string location = "location:";
    for (std::string line; std::getline(lines, line);) {
        if (boost::algorithm::istarts_with(line, location)) {
            line = line.substr(0, location.size()) + WithoutPassword(line.substr(location.size()));
        }
        head += line + '\n';
    }
    return head;
}

// Extension, dot included, of the last non-empty piece of a URL path; "" if none.
std::string PathExtension(const std::string& path) {
    std::vector<std::string> pieces;
    boost::algorithm::split(pieces, path, [](char c) { return c == '/'; });
    std::string last;
    for (const std::string& piece : pieces) {
        if (!piece.empty()) {
            last = piece;
        }
    }
    const std::size_t dot = last.rfind('.');
    if (dot == std::string::npos || last == "." || last == "..") {
        return "";
    }
    return last.substr(dot);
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

// An unsigned decimal number of digits only that fits a signed 64-bit value.
bool ParseTotal(const std::string& text, std::int64_t& total) {
    const std::string digits = Poco::trim(text);
    if (digits.empty()) {
        return false;
    }
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return false;
        }
        const int digit = c - '0';
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
            return false;
        }
        value = value * 10 + digit;
    }
    total = value;
    return true;
}

}  // namespace

WebClient::WebClient()
    : session_(CreateSession("", 0, false)),
      connectTimeout_(kDefaultConnectTimeout),
      sendReceiveTimeout_(kDefaultSendReceiveTimeout) {
    sessionReader_ = dynamic_cast<BodyReader*>(session_.get());
}

WebClient::~WebClient() = default;

void WebClient::SetTimeouts(const Poco::Timespan& connect, const Poco::Timespan& sendReceive) {
    connectTimeout_ = connect;
    sendReceiveTimeout_ = sendReceive;
    session_->setTimeout(connectTimeout_, sendReceiveTimeout_, sendReceiveTimeout_);
}

void WebClient::Request(const std::string& url, const Headers& headers) {
    DropBody();
    state_ = RequestState::Pending;
    status_ = 0;
    progress_ = 0.0;
    bytesRead_ = 0;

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
                Log(kChannel, LOG_ERROR, "Redirect refused (", refusal, "): ", target_, " -> ",
                    readable ? next.toString() : WithoutPassword(location));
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
            Log(kChannel, LOG_INFO, "Redirected to ", next.toString());
            fileExtension_ = PathExtension(next.getPath());
            uri = next;
        }

        status_ = response_.getStatus();
        contentLength_ = response_.hasContentLength() ? response_.getContentLength64() : -1;
        ok_ = IsSuccess(status_);
        if (response_.getStatus() == Poco::Net::HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE) {
            ApplyRangeNotSatisfiable();
        }
        if (!ok_) {
            ReadFailedResponse();
        }
        ApplyContentDisposition();
        progress_ = ProgressFraction();
    } catch (const Poco::Exception& error) {
        FailConnection(url, error.displayText());
    } catch (const std::exception& error) {
        FailConnection(url, error.what());
    }
}

bool WebClient::SendRequest(const Poco::URI& uri, bool hasCredentials, const std::string& user,
                            const std::string& password, const Headers& headers) {
    UseSession(uri.getHost(), uri.getPort(), uri.getScheme() == "https");
    target_ = RequestTarget(uri);
    Log(kChannel, LOG_INFO, "Request URI: ", target_);

    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_GET, target_, Poco::Net::HTTPMessage::HTTP_1_1);
    if (hasCredentials) {
        Log(kChannel, LOG_DEBUG, "Authenticate with ", user);
        Poco::Net::HTTPBasicCredentials(user, password).authenticate(request);
    }
    for (const auto& [name, value] : headers) {
        request.set(name, value);
    }
    if (rangeStart_ > 0) {
        request.set("Range", "bytes=" + std::to_string(rangeStart_.load()) + "-");
    }

    session_->sendRequest(request);
    std::istream& stream = session_->receiveResponse(response_);
    body_.Open(stream, response_, sessionReader_);
    if (stream.fail()) {
        ok_ = false;
        DropBody();
        CloseConnection();
        state_ = RequestState::ConnectionFailed;
        Log(kChannel, LOG_ERROR, "Connection failed.");
        return false;
    }
    if (CLog::Instance().IsEnabled(kChannel, LOG_DEBUG)) {
        Log(kChannel, LOG_DEBUG, "Response Header: ", HeadForLog(response_));
    }
    return true;
}

void WebClient::UseSession(const std::string& host, std::uint16_t port, bool secure) {
    if (session_->secure() == secure && session_->getHost() == host && session_->getPort() == port) {
        return;
    }
    // Made before the old one goes: CreateSession may throw (no TLS context).
    std::unique_ptr<Poco::Net::HTTPClientSession> fresh = CreateSession(host, port, secure);
    fresh->setTimeout(connectTimeout_, sendReceiveTimeout_, sendReceiveTimeout_);
    session_ = std::move(fresh);
    sessionReader_ = dynamic_cast<BodyReader*>(session_.get());
}

void WebClient::FailConnection(const std::string& url, const std::string& reason) {
    Log(kChannel, LOG_ERROR, "Error connecting to ", WithoutPassword(url), ": ", reason);
    ok_ = false;
    DropBody();
    CloseConnection();
    state_ = RequestState::ConnectionFailed;
}

void WebClient::DropBody() {
    if (body_.IsOpen() && !body_.Close()) {
        CloseConnection();
    }
}

void WebClient::CloseConnection() {
    if (session_) {
        session_->reset();
    }
}

void WebClient::ApplyRangeNotSatisfiable() {
    const std::string contentRange = response_.get("Content-Range", "");
    const std::size_t slash = contentRange.rfind('/');
    if (slash == std::string::npos) {
        return;
    }
    std::int64_t total = 0;
    if (!ParseTotal(contentRange.substr(slash + 1), total)) {
        Log(kChannel, LOG_ERROR, "Bad response header: Content-Range: ", contentRange);
        state_ = RequestState::Failed;
        return;
    }
    contentLength_ = total - rangeStart_;
    ok_ = contentLength_ == 0;
}

void WebClient::ReadFailedResponse() {
    std::ostringstream text;
    while (HasMoreData()) {
        ReadChunk(text);
    }
    state_ = RequestState::Failed;
    Log(kChannel, LOG_ERROR, "Request ", target_, " failed,\n  response:\n", text.str());
}

void WebClient::ApplyContentDisposition() {
    const std::string disposition = response_.get("Content-Disposition", "");
    if (disposition.empty()) {
        return;
    }
    std::vector<std::string> pieces;
    boost::algorithm::split(pieces, disposition, [](char c) { return c == ';' || c == ' '; });
    for (const std::string& piece : pieces) {
        if (piece.rfind("filename=", 0) != 0) {
            continue;
        }
        std::string name = piece.substr(9);
        const std::size_t first = name.find_first_not_of('"');
        const std::size_t last = name.find_last_not_of('"');
        name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
        const std::size_t dot = name.rfind('.');
        if (dot != std::string::npos) {
            fileExtension_ = name.substr(dot);
        }
        return;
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
    if (bytesRead_ >= contentLength_) {
        state_ = RequestState::Complete;
        DropBody();
        return false;
    }
    if (body_.Good()) {
        return true;
    }
    // Failed, or ended before the announced length: the library's fixed-length stream
    // reports an early close as a plain end of file, which must not count as complete.
    DropBody();
    CloseConnection();
    state_ = outputPosition_ >= rangeStart_ + contentLength_ ? RequestState::Failed : RequestState::Interrupted;
    return false;
}

std::int64_t WebClient::ReadChunk(std::ostream& out) {
    if (!body_.IsOpen()) {
        return 0;
    }
    const std::string_view piece = body_.Next(kChunkSize);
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
    std::stringstream text;
    Request(url, headers);
    if (!ok_) {
        return false;
    }
    while (HasMoreData()) {
        ReadChunk(text);
    }
    if (state_ == RequestState::Complete) {
        try {
            boost::property_tree::read_json(text, tree);
            if (body != nullptr) {
                *body = text.str();
            }
            return true;
        } catch (const boost::property_tree::json_parser_error& error) {
            Log(kChannel, LOG_ERROR, "Invalid json format Response: ", error.message());
        } catch (...) {
            Log(kChannel, LOG_ERROR, "Fatal error reading json response.");
        }
        Log(kChannel, LOG_DEBUG, "Received:\n", text.str());
        return false;
    }
    switch (state_) {
    case RequestState::Interrupted:
        Log(kChannel, LOG_ERROR, "Failed to get resources, connection interrupted.");
        break;
    case RequestState::ConnectionFailed:
        Log(kChannel, LOG_ERROR, "Failed to get resources, connection failed.");
        break;
    default:
        Log(kChannel, LOG_ERROR, "Failed to get resources. Unknown error.");
        break;
    }
    return false;
}

}  // namespace Korvane::UpdateManager
