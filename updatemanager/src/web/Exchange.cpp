/*
 * Carries out one GET, from the URL text to the body handed to the sink. Run parses the URL,
 * follows redirects until a final response head arrives, settles status, length and extension from
 * that head, and reads the body if the request succeeded. The outcome gathers in result_, and
 * standard and Poco exceptions raised while connecting or reading are turned into a state there.
 * The session pool, the body reader and the pace that enforces deadline and minimum speed are
 * shared by all steps. DropBody lets go of a body while trying to keep the connection; End also
 * closes the connection and records the state.
 */
#include "web/Exchange.h"

#include "Log.h"
#include "LogText.h"
#include "RedactedUrl.h"
#include "web/ProxyTunnel.h"
#include "web/RedirectPolicy.h"
#include "web/ResponseHeaders.h"
#include "web/UserAgent.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPRequest.h>
#include <boost/algorithm/string/predicate.hpp>

#include <algorithm>
#include <sstream>

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "web";
constexpr std::size_t kChunkSize = 8192;

// The URL with "http://" in front when it names neither http nor https.
std::string WithScheme(const std::string& url) {
    if (boost::algorithm::istarts_with(url, "https://") || boost::algorithm::istarts_with(url, "http://")) {
        return url;
    }
    return "http://" + url;
}

Poco::Timespan Span(std::chrono::milliseconds duration) {
    // Poco's Timespan counts in microseconds, so 1500 ms becomes 1500000.
    return Poco::Timespan(std::chrono::microseconds(duration).count());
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
        // Header names are matched without regard to case, and the name is kept in the log as the
        // server wrote it.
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
    // A path "/a b;c" is rendered as "/a%20b;c" and leaves here as "/a%2520b%3Bc"; '/' and '?'
    // stay as they are.
    Poco::URI::encode(pathAndQuery, ";,", target);
    return target;
}

// Other 2xx codes, such as 204, count as failures. A 416 can still be turned into a success by
// ApplyRangeNotSatisfiable.
bool IsSuccess(int status) { return status == 200 || status == 201 || status == 202 || status == 206; }

// The GET for `target` with the User-Agent, `credentials`, the request's headers and
// its range.
Poco::Net::HTTPRequest GetRequest(const std::string& target, const UrlCredentials& credentials,
                                  const Request& request) {
    Poco::Net::HTTPRequest get(Poco::Net::HTTPRequest::HTTP_GET, target, Poco::Net::HTTPMessage::HTTP_1_1);
    get.set("User-Agent", UserAgent());
    if (credentials.present) {
        Poco::Net::HTTPBasicCredentials(credentials.user, credentials.password).authenticate(get);
    }
    // set replaces a field of the same name, so the caller's headers win over the User-Agent and
    // credentials above, while the Range below wins over the caller's.
    for (const auto& [name, value] : request.headers) {
        get.set(name, value);
    }
    // A start of 500 asks for "bytes=500-", everything from that offset on; 0 asks for the whole
    // resource without a Range header.
    if (request.rangeStart > 0) {
        get.set("Range", "bytes=" + std::to_string(request.rangeStart) + "-");
    }
    return get;
}

}  // namespace

Exchange::Exchange(SessionPool& sessions, const Request& request, BodySink& sink)
    : sessions_(sessions), request_(request), sink_(sink), bodyLimit_(request.limits.bodyBytes) {}

Response Exchange::Run() {
    // Started once, before the first request, so the deadline spans all redirects and a resend
    // rather than each request alone.
    pace_.Start(request_.deadline, request_.limits.lowSpeedBytes, request_.limits.lowSpeedWindow);
    Poco::URI uri;
    try {
        uri = Poco::URI(WithScheme(request_.url));
    } catch (const Poco::Exception& error) {
        result_.state = RequestState::ConnectionFailed;
        result_.urlError = error.what();
        return result_;
    }
    // A first guess that a redirect's path and then a Content-Disposition header may replace.
    result_.fileExtension = PathExtension(uri.getPath());
    UrlCredentials credentials = UrlCredentials::TakenFrom(uri);
    try {
        // On false the state has already been set by whichever step gave up.
        if (FollowRedirects(uri, credentials)) {
            SettleHead();
            if (result_.ok) {
                ReadBody();
            }
        }
    } catch (const ProxyRefusal& refusal) {
        // The proxy did answer, so its code becomes the result's status and the state is Failed,
        // not ConnectionFailed.
        LogProxyRefusal(refusal.code(), refusal.message());
        result_.ok = false;
        result_.status = refusal.code();
        End(RequestState::Failed);
    } catch (const Poco::Exception& error) {
        FailConnection(error.displayText());
    } catch (const std::exception& error) {
        FailConnection(error.what());
    }
    DropBody();
    // True when reading ran past the limit or the announced length alone exceeds it. The limit is
    // the one in force at the end, possibly lowered by the sink.
    result_.bodyOverLimit = overLimit_ || (bodyLimit_ >= 0 && result_.contentLength > bodyLimit_);
    return result_;
}

bool Exchange::FollowRedirects(Poco::URI& uri, UrlCredentials& credentials) {
    for (int redirects = 0;; ++redirects) {
        if (!SendRequest(uri, credentials)) {
            return false;
        }
        const std::string location = response_.get("Location", "");
        // A redirect status without a Location is treated as the final response, which SettleHead
        // then reports as a failure.
        if (!IsRedirect(response_.getStatus()) || location.empty()) {
            return true;
        }
        // The count passed is the number of redirects already followed, 0 for the first.
        const RedirectHop hop = NextHop(uri, location, redirects);
        if (hop.refusal != nullptr) {
            Log(kChannel, LOG_ERROR, "Redirect refused (", hop.refusal, "): ", LogText(RedactedUrl(target_)), " -> ",
                LogText(RedactedUrl(hop.shown)), sessions_.Route());
            DropBody();
            result_.state = RequestState::Failed;
            return false;
        }
        // The redirect's own body must be out of the way before the next request goes out,
        // possibly on the same connection.
        DropBody();
        // Needs both the old and the new URI, so uri may be overwritten only after this call.
        credentials = credentials.AfterRedirect(uri, hop.next, hop.userInfo);
        Log(kChannel, LOG_INFO, "Redirected to ", LogText(RedactedUrl(hop.next.toString())), sessions_.Route());
        result_.fileExtension = PathExtension(hop.next.getPath());
        uri = hop.next;
    }
}

bool Exchange::SendRequest(const Poco::URI& uri, const UrlCredentials& credentials) {
    // Must come first: the session, reader and route used below are asked for without naming a
    // URI.
    sessions_.Use(uri);
    target_ = RequestTarget(uri);
    Log(kChannel, LOG_INFO, "Request URI: ", LogText(RedactedUrl(target_)), sessions_.Route());
    if (credentials.present) {
        Log(kChannel, LOG_DEBUG, "Authenticate with ", credentials.user, sessions_.Route());
    }
    Poco::Net::HTTPRequest get = GetRequest(target_, credentials, request_);
    // A connection kept from an earlier request may have been closed by the server or a
    // proxy while it was idle, which shows only now: the request was not answered, and
    // goes once more, on a new connection.
    for (bool kept = sessions_.Session().connected();; kept = false) {
        ApplyTimeouts();
        sessions_.Session().sendRequest(get);
        sessions_.Publish();
        // Without this, part of the request could still sit in the library's buffer while we wait
        // for its answer.
        sessions_.Reader().FinishRequest();
        const ResponseReader::HeadOutcome outcome = body_.ReadHead(sessions_.Reader(), this, response_);
        // Only an unanswered request on a kept connection is repeated. The second pass runs with
        // kept false, so there are at most two sends, and a second silence becomes a connection
        // failure in TakeHead.
        if (outcome != ResponseReader::HeadOutcome::Unanswered || !kept) {
            return TakeHead(outcome);
        }
        Log(kChannel, LOG_INFO, "The kept connection was closed without an answer; sending again on a new one",
            sessions_.Route());
        sessions_.Close();
    }
}

// Translates the reader's outcome into a request state. A missing or interrupted head is a
// connection failure; a malformed one is Failed, since something did answer. Each failure closes
// the connection through End.
bool Exchange::TakeHead(ResponseReader::HeadOutcome outcome) {
    const std::string& route = sessions_.Route();
    switch (outcome) {
    case ResponseReader::HeadOutcome::Read:
        break;
    case ResponseReader::HeadOutcome::Closed:
    case ResponseReader::HeadOutcome::Unanswered:
        End(RequestState::ConnectionFailed);
        Log(kChannel, LOG_ERROR, "Connection failed.", route);
        return false;
    case ResponseReader::HeadOutcome::Stopped:
        End(RequestState::ConnectionFailed);
        Log(kChannel, LOG_ERROR, "No response head from ", LogText(RedactedUrl(target_)), ": ", body_.Reason(), route);
        return false;
    case ResponseReader::HeadOutcome::Malformed:
        End(RequestState::Failed);
        Log(kChannel, LOG_ERROR, "Malformed response to ", LogText(RedactedUrl(target_)), ": ", LogText(body_.Reason()),
            route);
        return false;
    }
    // Checked first so that the head is not rendered and redacted for a disabled log level. The
    // route must not be empty here, because substr(1) throws on an empty string.
    if (CLog::Instance().IsEnabled(kChannel, LOG_DEBUG)) {
        Log(kChannel, LOG_DEBUG, "Response Header: ", HeadForLog(response_), route.substr(1), '\n');
    }
    return true;
}

// Fills result_ completely before ReadBody, since the sink decides from it whether to take the
// body. The range check comes before the failure branch because it can change ok. Headers are
// copied for failed responses too.
void Exchange::SettleHead() {
    result_.status = response_.getStatus();
    result_.contentLength = body_.Length();
    result_.ok = IsSuccess(result_.status);
    if (result_.status == Poco::Net::HTTPResponse::HTTP_REQUESTED_RANGE_NOT_SATISFIABLE) {
        ApplyRangeNotSatisfiable();
    }
    if (!result_.ok) {
        ReadFailedResponse();
        // Only a 407 received while a proxy is in use is logged as the proxy's refusal.
        if (result_.status == Poco::Net::HTTPResponse::HTTP_PROXY_AUTHENTICATION_REQUIRED &&
            !sessions_.ProxyName().empty()) {
            LogProxyRefusal(result_.status, response_.getReason());
        }
    }
    ApplyContentDisposition();
    for (const auto& [name, value] : response_) {
        result_.headers.emplace_back(name, value);
    }
}

void Exchange::ApplyRangeNotSatisfiable() {
    const std::string contentRange = response_.get("Content-Range", "");
    const std::size_t slash = contentRange.rfind('/');
    if (slash == std::string::npos) {
        return;
    }
    const std::optional<std::int64_t> total = DecimalNumber(contentRange.substr(slash + 1));
    if (!total) {
        Log(kChannel, LOG_ERROR, "Bad response header: Content-Range: ", LogText(contentRange), sessions_.Route());
        result_.state = RequestState::Failed;
        return;
    }
    result_.contentLength = *total - request_.rangeStart;
    result_.ok = result_.contentLength == 0;
}

void Exchange::ReadFailedResponse() {
    // Only the start of the body: it is read for the log, and a server may send any
    // amount. What is left unread costs the connection.
    std::string text;
    // Each read asks only for the room left under the cap. An empty piece ends the loop even while
    // the reader is good, so it cannot spin.
    while (text.size() < kErrorBodyLimit && body_.Good()) {
        const std::string_view piece = body_.Next(kErrorBodyLimit - text.size());
        if (piece.empty()) {
            break;
        }
        text.append(piece.data(), piece.size());
    }
    DropBody();
    result_.state = RequestState::Failed;
    Log(kChannel, LOG_ERROR, "Request ", LogText(RedactedUrl(target_)), sessions_.Route(), " failed,\n  response:\n",
        LogText(RedactedUrls(text)));
}

void Exchange::ApplyContentDisposition() {
    const std::string disposition = response_.get("Content-Disposition", "");
    if (disposition.empty()) {
        return;
    }
    const std::string extension = DispositionExtension(disposition);
    if (!extension.empty()) {
        result_.fileExtension = extension;
    }
}

void Exchange::ReadBody() {
    // The sink sees status, length, headers and extension before any byte. If it declines, the
    // body is dropped without forcing the connection closed.
    const BodySink::Use use = sink_.Open(result_);
    if (!use.take) {
        DropBody();
        result_.state = RequestState::Stopped;
        return;
    }
    // The sink can only tighten the limit: 1000 with a sink limit of 200 becomes 200, while 5000
    // leaves 1000. A negative value means no limit.
    if (use.limit >= 0 && (bodyLimit_ < 0 || use.limit < bodyLimit_)) {
        bodyLimit_ = use.limit;
    }
    while (HasMoreData()) {
        const std::size_t taken = ReadChunk();
        // Tested before the byte count, so that a sink refusing a piece is reported as Stopped and
        // not as a transfer problem.
        if (stopped_) {
            End(RequestState::Stopped);
            return;
        }
        if (taken == 0) {
            // Nothing came although the body is neither over nor broken.
            if (HasMoreData()) {
                End(RequestState::Interrupted);
            }
            return;
        }
    }
}

// Not a plain query: when it returns false for an open body it has also settled the state and let
// the body go. Once the body is closed it returns false and leaves the state alone, so asking
// again is harmless.
bool Exchange::HasMoreData() {
    if (!body_.IsOpen()) {
        return false;
    }
    const std::int64_t length = result_.contentLength;
    const std::int64_t read = result_.bodyBytes;
    // An announced length above the limit fails here before any of the body is read; an
    // unannounced one is caught by the flag from ReadChunk.
    if (bodyLimit_ >= 0 && (overLimit_ || length > bodyLimit_)) {
        Log(kChannel, LOG_ERROR, "Response to ", LogText(RedactedUrl(target_)), " is larger than ", bodyLimit_, " bytes",
            sessions_.Route());
        End(RequestState::Failed);
        return false;
    }
    // With a known length the count decides, otherwise the reader's end of body. This precedes the
    // pace check so that a body already complete is not reported as too slow or too late.
    if (length >= 0 ? read >= length : body_.AtEnd()) {
        result_.state = RequestState::Complete;
        DropBody();
        return false;
    }
    // A reason that already stopped a read takes precedence over a fresh pace check.
    const char* stoppedBy = body_.StoppedBy();
    if (const char* reason = stoppedBy != nullptr ? stoppedBy : pace_.Check()) {
        Log(kChannel, LOG_ERROR, "Response to ", LogText(RedactedUrl(target_)), " abandoned after ", read,
            " bytes: ", reason, sessions_.Route());
        End(RequestState::Interrupted);
        return false;
    }
    if (body_.Good()) {
        return true;
    }
    // Failed, or ended before the announced length.
    End(length >= 0 && read >= length ? RequestState::Failed : RequestState::Interrupted);
    return false;
}

std::size_t Exchange::ReadChunk() {
    // A limited body is asked for one byte more than it may have, which shows whether
    // it is larger; that byte is never handed out.
    const std::int64_t room = bodyLimit_ - result_.bodyBytes;
    std::size_t wanted = kChunkSize;
    if (bodyLimit_ >= 0) {
        // With a limit of 10000 and 8192 bytes taken, room is 1808 and 1809 are requested. If all
        // arrive, 1808 go to the sink and overLimit_ makes the next HasMoreData fail. Room never
        // goes negative, because the surplus byte is not counted.
        wanted = static_cast<std::size_t>(std::min<std::int64_t>(kChunkSize, room + 1));
    }
    std::string_view piece = body_.Next(wanted);
    if (bodyLimit_ >= 0 && static_cast<std::int64_t>(piece.size()) > room) {
        overLimit_ = true;
        piece = piece.substr(0, static_cast<std::size_t>(room));
    }
    if (!piece.empty()) {
        result_.bodyBytes += static_cast<std::int64_t>(piece.size());
        stopped_ = !sink_.Write(piece.data(), piece.size());
    }
    // Bytes that came before the break have been handed over by now; closing keeps the broken
    // connection from being used again. HasMoreData settles the state.
    if (body_.Broken()) {
        sessions_.Close();
    }
    // Can be 0 although a byte arrived, when room was 0 and that byte was cut off.
    return piece.size();
}

// Called back by the response reader, to which SendRequest passes this object. A returned reason
// stops the reading; otherwise the time-outs are worked out anew, because time has passed since
// the last read.
const char* Exchange::BeforeRead() {
    if (const char* reason = pace_.Check()) {
        return reason;
    }
    ApplyTimeouts();
    return nullptr;
}

// Feeds the byte count that the low-speed limit is measured against.
void Exchange::Received(std::size_t bytes) { pace_.Count(static_cast<std::int64_t>(bytes)); }

void Exchange::ApplyTimeouts() {
    sessions_.SetTimeouts(pace_.Wait(Span(request_.limits.connectTimeout)),
                          pace_.Wait(Span(request_.limits.sendReceiveTimeout)));
}

void Exchange::DropBody() {
    sessions_.Withdraw();
    // A body that cannot be closed properly would leave its remains in front of the next response,
    // so the connection goes with it. A second call finds no open body and skips this.
    if (body_.IsOpen() && !body_.Close()) {
        sessions_.Close();
    }
}

void Exchange::End(RequestState state) {
    DropBody();
    sessions_.Close();
    result_.state = state;
}

// Names the URL originally requested, since the failure may come before target_ is set. ok is
// cleared because a good head may already have set it when the body read threw.
void Exchange::FailConnection(const std::string& reason) {
    Log(kChannel, LOG_ERROR, "Error connecting to ", LogText(RedactedUrl(request_.url)), ": ",
        LogText(RedactedUrls(reason)), sessions_.Route());
    result_.ok = false;
    End(RequestState::ConnectionFailed);
}

void Exchange::LogProxyRefusal(int status, const std::string& reason) {
    Log(kChannel, LOG_ERROR, "Proxy ", sessions_.ProxyName(), " refused the request for ",
        LogText(RedactedUrl(target_)), ": ", status, " ", LogText(reason));
}

}  // namespace Korvane::UpdateManager
