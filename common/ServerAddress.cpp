#include "ServerAddress.h"

#include <algorithm>
#include <cctype>

namespace Korvane {

namespace {

std::string LowerCase(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

std::string NormalisedServerAddress(const std::string& address) {
    std::string scheme;
    std::size_t authorityStart = 0;
    if (const std::size_t separator = address.find("://");
        separator != std::string::npos && separator < address.find_first_of("/?#")) {
        scheme = LowerCase(address.substr(0, separator));
        authorityStart = separator + 3;
    }
    const std::size_t authorityEnd = std::min(address.find_first_of("/?#", authorityStart), address.size());
    const std::string authority = address.substr(authorityStart, authorityEnd - authorityStart);
    std::string path = address.substr(authorityEnd);

    // The host follows the last '@' (a password may hold another); an IPv6 literal is
    // bracketed and holds colons of its own.
    const std::size_t at = authority.rfind('@');
    const std::size_t hostStart = at == std::string::npos ? 0 : at + 1;
    const std::size_t bracket = authority.find(']', hostStart);
    std::size_t portColon = authority.find(':', bracket == std::string::npos ? hostStart : bracket);
    std::string host = LowerCase(authority.substr(hostStart, std::min(portColon, authority.size()) - hostStart));
    std::string port = portColon == std::string::npos ? std::string() : authority.substr(portColon + 1);
    const std::string defaultPort = scheme == "https" ? "443" : (scheme.empty() || scheme == "http") ? "80" : "";
    if (port == defaultPort) {
        port.clear();
    }

    // Only the path's own trailing slashes go: a query or fragment is left as it is.
    if (path.find_first_of("?#") == std::string::npos) {
        path.erase(path.find_last_not_of('/') + 1);
    }

    std::string normalised;
    if (authorityStart != 0) {
        normalised = scheme + "://";
    }
    normalised += authority.substr(0, hostStart) + host;
    if (!port.empty()) {
        normalised += ":" + port;
    }
    return normalised + path;
}

}  // namespace Korvane
