#include "ServerAddress.h"

#include <gtest/gtest.h>

namespace {

using Korvane::NormalisedServerAddress;

TEST(ServerAddressTest, EverySpellingOfAServerBecomesOne) {
    const struct {
        std::string address, normalised;
    } cases[] = {
        {"https://host", "https://host"},
        {"https://host/", "https://host"},
        {"HTTPS://host/", "https://host"},
        {"https://HOST:443/", "https://host"},
        {"https://host:443", "https://host"},
        {"https://host///", "https://host"},
        {"https://host:", "https://host"},  // an empty port is the default one
        {"https://host:80/", "https://host:80"},  // not the default of https
        {"http://Host:80/", "http://host"},
        {"http://host:443", "http://host:443"},
        {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
        {"Host.Example:80/", "host.example"},  // no scheme means http
        {"host:8080", "host:8080"},
        {"https://[::1]:443/", "https://[::1]"},
        {"https://[FE80::1]:8443", "https://[fe80::1]:8443"},
        {"https://User:PassWord@Host:443/", "https://User:PassWord@host"},
        {"https://u:p@ss@HOST/", "https://u:p@ss@host"},  // the host follows the last '@'
        {"https://HOST/Updates/V2/", "https://host/Updates/V2"},  // the path keeps its case
        {"https://host/?channel=Beta/", "https://host/?channel=Beta/"},  // so does a query
        {"ftp://HOST:21/", "ftp://host:21"},  // no default port known
        {"host/a?u=http://x:80/", "host/a?u=http://x:80/"},  // "://" in a query is no scheme
        {"/", ""},
        {"", ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(NormalisedServerAddress(c.address), c.normalised) << c.address;
    }
}

TEST(ServerAddressTest, NormalisingTwiceChangesNothing) {
    for (const std::string address : {"HTTPS://Host:443/a/", "http://h:80", "h:81/", "https://[::1]:443"}) {
        const std::string once = NormalisedServerAddress(address);
        EXPECT_EQ(NormalisedServerAddress(once), once) << address;
    }
}

}  // namespace
