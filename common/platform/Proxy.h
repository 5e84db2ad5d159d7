#pragma once

#include <string>

namespace Korvane::Platform {

// How the user's settings say to reach one URL.
struct ProxyChoice {
    // The proxy as configured, "[http://][user:password@]host[:port]"; empty: direct.
    std::string proxy;
    // Where the choice comes from, for a log line ("https_proxy", "no_proxy entry
    // .example.com"); never holds credentials.
    std::string reason;
};

// The proxy that the user's settings name for `url`, an absolute http:// or https://
// URL without user information.
// POSIX: the environment as curl reads it: https_proxy, else HTTPS_PROXY, for https
// URLs; http_proxy (lower case only) for http URLs; no_proxy, else NO_PROXY, lists the
// hosts that go direct (see NoProxyMatch).
// Windows: the user's Internet settings (WinHttpGetIEProxyConfigForCurrentUser): an
// auto-config script or auto-detection resolved for the URL by WinHTTP, else the
// static proxy with its per-scheme form and bypass list; when these name no proxy
// (no settings, or automatic configuration that finds no script), the machine's
// WinHTTP default (WinHttpGetDefaultProxyConfiguration).
// Settings that cannot be read count as none: direct. Any thread may call it.
ProxyChoice ProxyForUrl(const std::string& url);

}  // namespace Korvane::Platform
