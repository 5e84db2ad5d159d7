#pragma once

#include "web/Fetcher.h"
#include "web/SessionPool.h"

namespace Korvane::UpdateManager {

// The program's HTTP and HTTPS fetcher. Each request is one Exchange: a GET, from a
// byte offset on when asked, with the body handed to the sink in pieces of at most
// 8192 bytes. Redirects (301, 302, 303, 307, 308) are followed, at most 5, never from
// https to http (RedirectPolicy), with the URL's credentials kept for their own host
// (UrlCredentials). The session is kept for the next request to the same scheme, host
// and port (SessionPool); each new session goes through the proxy that the system's
// settings name for its URL (ProxyFor): http in absolute form, https through a CONNECT
// tunnel; every log line of a request says "(direct)" or "(via proxy
// http://host:port)".
//
// Every request has the limits it carries: a body larger than its body limit ends
// Failed, a body below the least speed ends Interrupted (ConnectionFailed before its
// response head), and with a deadline the whole request must end within it. Responses
// are read by a ResponseReader: a malformed head or framing (a negative or repeated
// Content-Length, an unknown Transfer-Encoding, an oversized line) ends the request
// Failed. A refused answer's body is read only as far as its first 4 KiB, for the log.
// Server text in log lines has its control characters escaped, and passwords never
// reach the log. Every request carries the User-Agent of UserAgent().
//
// Fetch is driven by one thread at a time; Abort may come from any thread.
class WebClient : public Fetcher {
public:
    Response Fetch(const Request& request, BodySink& sink) override;
    void Abort() override;
    void ClearAbort() override;

private:
    SessionPool sessions_;
};

}  // namespace Korvane::UpdateManager
