/*
 * Decides from setting texts alone whether a URL goes through a proxy and which one, keeping no
 * state between calls. ParseUrlOrigin reduces the URL to a lower-case scheme, a bare host and a
 * port, the form that the matching code expects. ChooseFromWinHttpLists tries the bypass list
 * first and reads the proxy list only when no entry matches. NoProxyMatch stands apart: it applies
 * the environment list's suffix rules to a host, without wildcards inside names or ports.
 */
#include "platform/ProxyRules.h"

#include <algorithm>
#include <cctype>
#include <vector>

namespace Korvane::Platform {

namespace {

std::string Lower(std::string text) {
    // The lambda takes unsigned char because tolower is undefined for negative values, which bytes
    // above 127 can be as plain char.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The pieces of `text` between any of `separators`, without the empty ones.
std::vector<std::string> Split(const std::string& text, const char* separators) {
    std::vector<std::string> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        // With no separator left, the piece ends at the text's end; `start` then becomes size + 1,
        // which ends the loop.
        const std::size_t end = std::min(text.find_first_of(separators, start), text.size());
        if (end > start) {
            pieces.push_back(text.substr(start, end - start));
        }
        start = end + 1;
    }
    return pieces;
}

// A port number of 1 to 5 digits, at most 65535.
std::optional<unsigned> ParsePort(const std::string& text) {
    // The digit and length checks come first so that stoul can neither throw nor overflow: five
    // digits give 99999 at most.
    if (text.empty() || text.size() > 5 || !std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); })) {
        return std::nullopt;
    }
    const unsigned port = static_cast<unsigned>(std::stoul(text));
    return port <= 65535 ? std::optional<unsigned>(port) : std::nullopt;
}

// "host[:port]" or "[v6]:port" split; the host keeps its brackets off.
bool SplitHostPort(const std::string& authority, std::string& host, std::string& port) {
    if (StartsWith(authority, "[")) {
        const std::size_t close = authority.find(']');
        if (close == std::string::npos) {
            return false;
        }
        // "[::1]:8080" has `close` at 4, so the host is the three characters "::1" and the rest,
        // ":8080", gives port "8080".
        host = authority.substr(1, close - 1);
        const std::string rest = authority.substr(close + 1);
        if (!rest.empty() && rest[0] != ':') {
            return false;
        }
        port = rest.empty() ? "" : rest.substr(1);
        return true;
    }
    const std::size_t colon = authority.rfind(':');
    host = authority.substr(0, colon);
    port = colon == std::string::npos ? "" : authority.substr(colon + 1);
    return true;
}

bool IsIpv4(const std::string& host) {
    const std::vector<std::string> parts = Split(host, ".");
    // Split drops empty pieces, so "1..2.3.4" would also give four parts; the search for ".."
    // rejects it.
    return parts.size() == 4 && host.find("..") == std::string::npos &&
           std::all_of(parts.begin(), parts.end(), [](const std::string& part) {
               return part.size() <= 3 &&
                      std::all_of(part.begin(), part.end(), [](unsigned char c) { return std::isdigit(c); });
           });
}

bool IsIpAddress(const std::string& host) { return IsIpv4(host) || host.find(':') != std::string::npos; }

// A host name or address as compared: lower case, no brackets, no trailing '.'.
std::string ComparableHost(std::string host) {
    host = Lower(host);
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    while (!host.empty() && host.back() == '.') {
        host.pop_back();
    }
    return host;
}

// Whether `text` matches `pattern`, where '*' stands for any run of characters.
bool WildcardMatch(const std::string& pattern, const std::string& text) {
    // `star` is the last '*' seen and `resume` the text position where its run ends for now. On a
    // mismatch the run grows by one character and matching restarts behind the '*'. "*.b" on
    // "a.x.b" first tries the dot at 1, fails at 'x', then succeeds from the dot at 3.
    std::size_t p = 0;
    std::size_t t = 0;
    std::size_t star = std::string::npos;
    std::size_t resume = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            resume = t;
        } else if (p < pattern.size() && pattern[p] == text[t]) {
            ++p;
            ++t;
        } else if (star != std::string::npos) {
            p = star + 1;
            t = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over match an empty run; anything else left in the pattern means no match.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

bool BypassEntryMatches(const std::string& written, const UrlOrigin& origin) {
    std::string entry = Lower(written);
    if (entry == "<local>") {
        // A host without a dot is local, such as "intranet"; the colon test keeps IPv6 addresses
        // like "::1" out.
        return origin.host.find('.') == std::string::npos && origin.host.find(':') == std::string::npos;
    }
    const std::size_t schemeEnd = entry.find("://");
    if (schemeEnd != std::string::npos) {
        if (entry.substr(0, schemeEnd) != origin.scheme) {
            return false;
        }
        entry = entry.substr(schemeEnd + 3);
    }
    // A port only where the entry ends in ":digits" (an IPv6 pattern has colons of its own).
    const std::size_t colon = entry.rfind(':');
    // In brackets, the last colon starts a port only behind the ']': "[::1]:8080" has one, "[::1]"
    // has none. Without brackets it must be the only colon, so "fe80::*" stays whole.
    if (colon != std::string::npos && (StartsWith(entry, "[") ? entry.find(']') < colon : entry.find(':') == colon)) {
        const std::optional<unsigned> port = ParsePort(entry.substr(colon + 1));
        if (!port || *port != origin.port) {
            return false;
        }
        entry = entry.substr(0, colon);
    }
    // ComparableHost takes the brackets off the pattern because `origin.host` carries none.
    return WildcardMatch(ComparableHost(entry), origin.host);
}

}  // namespace

std::optional<UrlOrigin> ParseUrlOrigin(const std::string& url) {
    const std::size_t schemeEnd = url.find("://");
    if (schemeEnd == std::string::npos || schemeEnd == 0) {
        return std::nullopt;
    }
    UrlOrigin origin;
    origin.scheme = Lower(url.substr(0, schemeEnd));
    const std::size_t start = schemeEnd + 3;
    std::string authority = url.substr(start, std::min(url.find_first_of("/?#", start), url.size()) - start);
    const std::size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        authority = authority.substr(at + 1);
    }
    std::string host;
    std::string port;
    if (!SplitHostPort(authority, host, port) || host.empty()) {
        return std::nullopt;
    }
    origin.host = ComparableHost(host);
    if (port.empty()) {
        origin.port = origin.scheme == "https" ? 443 : 80;
    } else if (const std::optional<unsigned> number = ParsePort(port)) {
        origin.port = *number;
    } else {
        return std::nullopt;
    }
    return origin;
}

std::optional<std::string> NoProxyMatch(const std::string& noProxy, const std::string& host) {
    const std::string name = ComparableHost(host);
    // Addresses match whole only: as a suffix, "0.0.1" would otherwise match 10.0.0.1.
    const bool address = IsIpAddress(name);
    for (const std::string& written : Split(noProxy, ", \t")) {
        if (written == "*") {
            return written;
        }
        std::string entry = ComparableHost(written);
        // A leading dot makes no difference: ".example.com" matches example.com itself as well as
        // the hosts below it.
        if (!entry.empty() && entry.front() == '.') {
            entry.erase(0, 1);
        }
        if (entry.empty()) {
            continue;
        }
        const bool parent = !address && name.size() > entry.size() &&
                            name.compare(name.size() - entry.size(), entry.size(), entry) == 0 &&
                            name[name.size() - entry.size() - 1] == '.';
        if (name == entry || parent) {
            return written;
        }
    }
    return std::nullopt;
}

std::string ProxyFromWinHttpList(const std::string& list, const std::string& scheme) {
    std::string forScheme;
    std::string forAll;
    for (const std::string& entry : Split(list, "; \t\r\n")) {
        const std::size_t equals = entry.find('=');
        std::string server = equals == std::string::npos ? entry : entry.substr(equals + 1);
        if (StartsWith(Lower(server), "http://")) {
            server = server.substr(7);
        }
        while (!server.empty() && server.back() == '/') {
            server.pop_back();
        }
        std::string host;
        std::string port;
        // A "://" still present here names a proxy scheme other than http. Such an entry is
        // skipped like a malformed one, and later entries still get their chance.
        if (server.empty() || server.find("://") != std::string::npos || !SplitHostPort(server, host, port) ||
            host.empty() || (!port.empty() && !ParsePort(port))) {
            continue;
        }
        if (port.empty()) {
            server += ":80";
        }
        if (equals == std::string::npos) {
            if (forAll.empty()) {
                forAll = server;
            }
        } else if (Lower(entry.substr(0, equals)) == scheme && forScheme.empty()) {
            forScheme = server;
        }
    }
    // The entry for the scheme wins over the general one, wherever each stands in the list.
    const std::string& chosen = forScheme.empty() ? forAll : forScheme;
    return chosen.empty() ? "" : "http://" + chosen;
}

std::optional<std::string> WinHttpBypassMatch(const std::string& list, const UrlOrigin& origin) {
    for (const std::string& entry : Split(list, ";, \t\r\n")) {
        if (BypassEntryMatches(entry, origin)) {
            return entry;
        }
    }
    return std::nullopt;
}

ProxyChoice ChooseFromWinHttpLists(const std::string& proxyList, const std::string& bypassList,
                                   const UrlOrigin& origin, const std::string& source) {
    // A bypass match leaves the proxy empty, meaning direct, and the entry goes into the reason as
    // written in the list.
    if (const std::optional<std::string> entry = WinHttpBypassMatch(bypassList, origin)) {
        return {"", source + ", bypass entry " + *entry};
    }
    const std::string proxy = ProxyFromWinHttpList(proxyList, origin.scheme);
    if (proxy.empty()) {
        return {"", source + ", no proxy for " + origin.scheme};
    }
    return {proxy, source};
}

}  // namespace Korvane::Platform
