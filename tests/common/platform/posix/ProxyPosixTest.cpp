// ProxyForUrl on POSIX systems: the environment, as curl reads it.
#include "ProxyEnvironment.h"
#include "platform/Proxy.h"

#include <gtest/gtest.h>

#include <map>

namespace {

using Korvane::Platform::ProxyForUrl;
using Korvane::Testing::ProxyEnvironment;

// The lower-case name is asked first, and an empty variable counts as not set, so an empty
// https_proxy gives way to HTTPS_PROXY. A variable for the other scheme is not borrowed. The value
// comes back as written: "alice:pw@web:3128" gets no scheme in front. The reason names the
// variable that decided, or those that were looked for.
TEST(ProxyPosixTest, VariablesBySchemeAndCase) {
    const struct {
        std::map<std::string, std::string> environment;
        const char* url;
        const char* proxy;
        const char* reason;
    } cases[] = {
        {{}, "https://updates.example.com/x", "", "https_proxy and HTTPS_PROXY are not set"},
        {{}, "http://updates.example.com/x", "", "http_proxy is not set"},
        {{{"https_proxy", "http://lower:3128"}, {"HTTPS_PROXY", "http://upper:3128"}},
         "https://updates.example.com/x", "http://lower:3128", "https_proxy"},
        {{{"HTTPS_PROXY", "http://upper:3128"}}, "https://updates.example.com/x", "http://upper:3128", "HTTPS_PROXY"},
        {{{"https_proxy", ""}, {"HTTPS_PROXY", "http://upper:3128"}},
         "https://updates.example.com/x", "http://upper:3128", "HTTPS_PROXY"},
        {{{"http_proxy", "http://web:3128"}}, "https://updates.example.com/x", "",
         "https_proxy and HTTPS_PROXY are not set"},
        {{{"https_proxy", "http://secure:3128"}}, "http://updates.example.com/x", "", "http_proxy is not set"},
        {{{"http_proxy", "http://web:3128"}}, "http://updates.example.com/x", "http://web:3128", "http_proxy"},
        // A CGI program finds a request's "Proxy:" header in HTTP_PROXY: never a proxy.
        {{{"HTTP_PROXY", "http://attacker:3128"}}, "http://updates.example.com/x", "", "http_proxy is not set"},
        {{{"http_proxy", "alice:pw@web:3128"}}, "HTTP://Updates.Example.com:8080/x", "alice:pw@web:3128", "http_proxy"},
        {{{"https_proxy", "http://secure:3128"}}, "ftp://updates.example.com/x", "", "not an http or https URL"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        // The row's variables have to be in place before ProxyForUrl, which goes by the
        // environment at the time of the call.
        ProxyEnvironment environment(c.environment);
        const auto choice = ProxyForUrl(c.url);
        EXPECT_EQ(choice.proxy, c.proxy);
        EXPECT_EQ(choice.reason, c.reason);
    }
}

// A no_proxy with content decides alone: when it lists other.example, NO_PROXY is not asked,
// although its example.com would match. Only an empty no_proxy lets NO_PROXY speak. The reason
// quotes the entry in its own spelling.
TEST(ProxyPosixTest, NoProxyLowerCaseFirst) {
    const struct {
        std::map<std::string, std::string> environment;
        const char* proxy;
        const char* reason;
    } cases[] = {
        {{{"no_proxy", ".example.com"}}, "", "no_proxy entry .example.com"},
        {{{"NO_PROXY", "Example.COM"}}, "", "NO_PROXY entry Example.COM"},
        {{{"no_proxy", "other.example"}, {"NO_PROXY", "example.com"}}, "http://secure:3128", "https_proxy"},
        {{{"no_proxy", ""}, {"NO_PROXY", "example.com"}}, "", "NO_PROXY entry example.com"},
        {{{"no_proxy", "*"}}, "", "no_proxy entry *"},
        {{{"no_proxy", "localhost,127.0.0.1"}}, "http://secure:3128", "https_proxy"},
    };
    for (const auto& c : cases) {
        auto environment = c.environment;
        // No row sets https_proxy itself, so emplace adds it to each one. With a proxy in place
        // for every row, an empty result can only come from a bypass entry.
        environment.emplace("https_proxy", "http://secure:3128");
        ProxyEnvironment set(environment);
        const auto choice = ProxyForUrl("https://updates.example.com/files/Setup.exe");
        EXPECT_EQ(choice.proxy, c.proxy);
        EXPECT_EQ(choice.reason, c.reason);
    }
}

}  // namespace
