#include "RedactedUrl.h"

#include <gtest/gtest.h>

namespace {

using Korvane::RedactedUrl;
using Korvane::RedactedUrls;

TEST(RedactedUrlTest, PasswordsAndQueryValuesAreHidden) {
    const struct {
        std::string url, shown;
    } cases[] = {
        {"http://user:pw@host/f?token=abc", "http://user:***@host/f?token=***"},
        {"https://user@host:8443/f", "https://user@host:8443/f"},  // a user name alone stays
        {"https://host/a/b.exe", "https://host/a/b.exe"},
        {"https://host/f?a=1&b=&c=x=y#part", "https://host/f?a=***&b=***&c=***#part"},
        {"https://host/f?secret", "https://host/f?***"},  // a bare part may be the secret
        {"https://host/f?a=1;b=2&", "https://host/f?a=***;b=***&"},
        {"http://u:p:q@host:80/x@y?k=v", "http://u:***@host:80/x@y?k=***"},
        {"https://host/p?x=a@b:c/d", "https://host/p?x=***"},
        {"/files/f?token=abc&name=x", "/files/f?token=***&name=***"},  // a request target
        {"HTTP://USER:PW@HOST/?T=1", "HTTP://USER:***@HOST/?T=***"},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RedactedUrl(c.url), c.shown) << c.url;
    }
}

TEST(RedactedUrlTest, EveryUrlInATextIsRedacted) {
    const struct {
        std::string text, shown;
    } cases[] = {
        {R"({"permalink": "http://user:pw@host/f?token=abc", "size": "3"})",
         R"({"permalink": "http://user:***@host/f?token=***", "size": "3"})"},
        {R"({"permalink":"https:\/\/u:pw@h\/f?token=abc"})", R"({"permalink":"https://u:***@h/f?token=***"})"},
        {"see http://a/?k=v and https://b:c@d/ end", "see http://a/?k=*** and https://b:***@d/ end"},
        {"<a href='http://x/?s=1'>", "<a href='http://x/?s=***'>"},
        {"no address here: httpx://a?b=c", "no address here: httpx://a?b=c"},
        {"ends with http://", "ends with http://"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(RedactedUrls(c.text), c.shown) << c.text;
    }
}

}  // namespace
