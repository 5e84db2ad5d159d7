#pragma once

#include "platform/Proxy.h"

#include <optional>
#include <string>

// The rules by which proxy settings apply to a URL, the same on every system, so that
// each implementation of ProxyForUrl can be checked on any of them.
namespace Korvane::Platform {

// Scheme (lower case), host (lower case, IPv6 without brackets) and port of a URL.
struct UrlOrigin {
    std::string scheme;
    std::string host;
    unsigned port = 0;
};

// The origin of "scheme://[user@]host[:port][/...]"; the port defaults to 80 for http
// and 443 for https. Nothing without "://", without a host, or with a bad port.
std::optional<UrlOrigin> ParseUrlOrigin(const std::string& url);

// The entry of a no_proxy list (entries separated by ',', blanks around them ignored)
// that sends `host` direct, as written; nothing when none does. "*" matches every host;
// a host name matches an entry equal to it or to one of its parent domains, with or
// without a leading '.' ("example.com" and ".example.com" both match
// "www.example.com"); an IP address matches only the same address. Case is ignored.
std::optional<std::string> NoProxyMatch(const std::string& noProxy, const std::string& host);

// The proxy for `scheme` in a WinHTTP proxy list (entries "[scheme=][http://]host[:port]"
// separated by ';' or blanks) as "http://host:port", port 80 when the entry has none:
// the first entry for that scheme, else the first entry for all schemes. Empty when
// the list names none for it.
std::string ProxyFromWinHttpList(const std::string& list, const std::string& scheme);

// The entry of a WinHTTP bypass list (entries separated by ';', ',' or blanks) that
// sends `origin` direct, as written; nothing when none does. "<local>" matches host
// names without a '.'; other entries are "[scheme://]pattern[:port]" where '*' in the
// pattern stands for any text; case is ignored.
std::optional<std::string> WinHttpBypassMatch(const std::string& list, const UrlOrigin& origin);

// The choice for `origin` from a WinHTTP answer (a proxy list and a bypass list, as
// the Internet settings, an auto-config script or the WinHTTP default give them);
// `source` names that answer in the reason.
ProxyChoice ChooseFromWinHttpLists(const std::string& proxyList, const std::string& bypassList,
                                   const UrlOrigin& origin, const std::string& source);

}  // namespace Korvane::Platform
