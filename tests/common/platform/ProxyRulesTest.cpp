// The rules by which proxy settings apply to a URL: the same code decides on every
// system, so the tables run on each.
#include "platform/ProxyRules.h"

#include <gtest/gtest.h>

namespace {

using Korvane::Platform::ChooseFromWinHttpLists;
using Korvane::Platform::NoProxyMatch;
using Korvane::Platform::ParseUrlOrigin;
using Korvane::Platform::ProxyFromWinHttpList;
using Korvane::Platform::UrlOrigin;
using Korvane::Platform::WinHttpBypassMatch;

// For URLs that the tables hold to be valid. A failed parse is recorded as a test failure with the
// URL, and a default origin comes back, so the caller goes on to its next row instead of reading
// an empty optional.
UrlOrigin Origin(const std::string& url) {
    const std::optional<UrlOrigin> origin = ParseUrlOrigin(url);
    EXPECT_TRUE(origin.has_value()) << url;
    return origin.value_or(UrlOrigin{});
}

// Scheme and host come out in lower case, and user info, path, query and fragment drop away. An
// IPv6 host loses its brackets and any host its trailing dot. Without a port in the URL the scheme
// decides: 80 for http, 443 for https.
TEST(ProxyRulesTest, UrlOrigins) {
    const struct {
        const char* url;
        const char* scheme;
        const char* host;
        unsigned port;
    } cases[] = {
        {"http://updates.example.com/api/x", "http", "updates.example.com", 80},
        {"HTTPS://Updates.Example.COM", "https", "updates.example.com", 443},
        {"https://127.0.0.1:8443/files/Setup.exe?x=1", "https", "127.0.0.1", 8443},
        {"http://[::1]:8080/", "http", "::1", 8080},
        {"https://[2001:DB8::1]/", "https", "2001:db8::1", 443},
        {"http://user:pw@host.example:81#frag", "http", "host.example", 81},
        {"http://host.example./x", "http", "host.example", 80},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const UrlOrigin origin = Origin(c.url);
        EXPECT_EQ(origin.scheme, c.scheme);
        EXPECT_EQ(origin.host, c.host);
        EXPECT_EQ(origin.port, c.port);
    }
    // Each of these breaks one rule: no scheme, an empty host, a port above 65535, a letter in the
    // port, a bracket left open, an empty scheme.
    for (const char* bad : {"updates.example.com/api", "http:///x", "http://host:99999/", "http://host:8o/",
                            "http://[::1/", "://host"}) {
        EXPECT_FALSE(ParseUrlOrigin(bad).has_value()) << bad;
    }
}

// no_proxy as curl reads it.
TEST(ProxyRulesTest, NoProxyEntries) {
    // A domain covers itself and the names below it, cut at a dot: example.com takes
    // a.b.example.com but not badexample.com. Case, a leading dot and a trailing dot make no
    // difference to the match. The expected entry is the text as the list has it, without the
    // blanks around it, so " .corp.example" is reported as ".corp.example". Empty entries and a
    // lone dot match nothing.
    const struct {
        const char* noProxy;
        const char* host;
        std::optional<std::string> entry;  // the entry that sends the host direct
    } cases[] = {
        {"updates.example.com", "updates.example.com", "updates.example.com"},
        {"example.com", "updates.example.com", "example.com"},
        {".example.com", "updates.example.com", ".example.com"},
        {".example.com", "example.com", ".example.com"},
        {"example.com", "a.b.example.com", "example.com"},
        {"example.com", "badexample.com", std::nullopt},
        {"example.com", "example.com.evil.test", std::nullopt},
        {"updates.example.com", "example.com", std::nullopt},
        {"EXAMPLE.com", "Updates.Example.COM", "EXAMPLE.com"},
        {"example.com.", "updates.example.com", "example.com."},
        {"localhost, intranet , .corp.example", "wiki.corp.example", ".corp.example"},
        {"localhost,,intranet", "intranet", "intranet"},
        {"localhost", "localhost.", "localhost"},
        {"*", "anything.example", "*"},
        {"internal.example,*", "anything.example", "*"},
        {"*.example.com", "updates.example.com", std::nullopt},  // no wildcards but "*" alone
        {"127.0.0.1", "127.0.0.1", "127.0.0.1"},
        {"0.0.1", "127.0.0.1", std::nullopt},  // addresses are not domains
        {"127.0.0.1", "127.0.0.10", std::nullopt},
        {"::1", "::1", "::1"},
        {"[::1]", "::1", "[::1]"},
        {"::1", "[::1]", "::1"},
        {"10.0.0.1", "10.0.0.2", std::nullopt},
        {"", "updates.example.com", std::nullopt},
        {" , ", "updates.example.com", std::nullopt},
        {".", "updates.example.com", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.noProxy) + " / " + c.host);
        // Both sides are optionals, so a row with std::nullopt asks for no match at all, which an
        // empty entry would not satisfy.
        EXPECT_EQ(NoProxyMatch(c.noProxy, c.host), c.entry);
    }
}

TEST(ProxyRulesTest, WinHttpProxyLists) {
    const struct {
        const char* list;
        const char* scheme;
        const char* proxy;
    } cases[] = {
        {"proxy.corp:8080", "https", "http://proxy.corp:8080"},
        {"proxy.corp:8080", "http", "http://proxy.corp:8080"},
        {"proxy.corp", "http", "http://proxy.corp:80"},
        {"http://proxy.corp:3128/", "https", "http://proxy.corp:3128"},
        {"http=web.corp:80;https=secure.corp:8443", "https", "http://secure.corp:8443"},
        {"http=web.corp:80;https=secure.corp:8443", "http", "http://web.corp:80"},
        {"HTTPS=secure.corp:8443", "https", "http://secure.corp:8443"},
        {"http=web.corp:80", "https", ""},  // per-scheme form without https: direct
        {"ftp=ftp.corp:21;socks=socks.corp:1080", "http", ""},
        {"https=secure.corp:8443;fallback.corp:3128", "http", "http://fallback.corp:3128"},
        {"first.corp:1 second.corp:2", "http", "http://first.corp:1"},  // the first of a script's list
        {"first.corp:1;;second.corp:2", "http", "http://first.corp:1"},
        {"https=https://tls.corp:443;plain.corp:3128", "https", "http://plain.corp:3128"},
        {"https=bad.corp:99999;https=good.corp:8443", "https", "http://good.corp:8443"},
        {"[fd00::1]:3128", "https", "http://[fd00::1]:3128"},
        {"", "https", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.scheme);
        EXPECT_EQ(ProxyFromWinHttpList(c.list, c.scheme), c.proxy);
    }
}

TEST(ProxyRulesTest, WinHttpBypassLists) {
    const struct {
        const char* list;
        const char* url;
        std::optional<std::string> entry;
    } cases[] = {
        {"<local>", "http://intranet/x", "<local>"},
        {"<LOCAL>", "https://wiki:8443/", "<LOCAL>"},
        {"<local>", "http://intranet.corp/x", std::nullopt},
        {"<local>", "http://127.0.0.1/x", std::nullopt},
        {"<local>", "http://[::1]/x", std::nullopt},
        {"*.corp.example", "https://wiki.corp.example/", "*.corp.example"},
        {"*.corp.example", "https://corp.example/", std::nullopt},
        {"*.CORP.example", "https://Wiki.Corp.Example/", "*.CORP.example"},
        {"updates.example.com", "https://updates.example.com/", "updates.example.com"},
        {"updates.example.com", "https://cdn.updates.example.com/", std::nullopt},
        {"10.*", "http://10.1.2.3/", "10.*"},
        {"10.*", "http://110.1.2.3/", std::nullopt},
        {"*example*", "http://www.example.org/", "*example*"},
        {"intranet:8080", "http://intranet:8080/", "intranet:8080"},
        {"intranet:8080", "http://intranet/", std::nullopt},
        {"https://secure.corp", "https://secure.corp/", "https://secure.corp"},
        {"https://secure.corp", "http://secure.corp/", std::nullopt},
        {"a.example; b.example, c.example  d.example", "http://d.example/", "d.example"},
        {"[::1]", "http://[::1]/", "[::1]"},
        {"", "http://intranet/", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.list) + " / " + c.url);
        EXPECT_EQ(WinHttpBypassMatch(c.list, Origin(c.url)), c.entry);
    }
}

// Both lists together: a bypass entry sends the host direct even though the proxy list has an
// entry for its scheme. The reason starts with the source that the caller names, and a matching
// bypass entry is added to it.
TEST(ProxyRulesTest, ChoiceFromAWinHttpAnswer) {
    const std::string proxies = "http=web.corp:80;https=secure.corp:8443";
    const std::string bypass = "<local>;*.corp.example";
    const struct {
        const char* url;
        const char* proxy;
        const char* reason;
    } cases[] = {
        {"https://updates.example.com/x", "http://secure.corp:8443", "Internet settings"},
        {"http://updates.example.com/x", "http://web.corp:80", "Internet settings"},
        {"https://wiki.corp.example/x", "", "Internet settings, bypass entry *.corp.example"},
        {"http://intranet/x", "", "Internet settings, bypass entry <local>"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        const auto choice = ChooseFromWinHttpLists(proxies, bypass, Origin(c.url), "Internet settings");
        EXPECT_EQ(choice.proxy, c.proxy);
        EXPECT_EQ(choice.reason, c.reason);
    }
    // Here nothing is bypassed, yet the proxy is empty because the list serves http alone. The
    // reason is what tells this case from a bypass.
    const auto none = ChooseFromWinHttpLists("http=web.corp:80", "", Origin("https://a.example/"), "script");
    EXPECT_EQ(none.proxy, "");
    EXPECT_EQ(none.reason, "script, no proxy for https");
}

}  // namespace
