#pragma once

#include <Poco/URI.h>

#include <cstdint>
#include <optional>
#include <string>

namespace Korvane::UpdateManager {

// An HTTP proxy that connections go through, with the credentials it wants, if any.
struct ProxyServer {
    std::string host;
    std::uint16_t port = 0;
    std::string user;
    std::string password;

    // "http://host:port": how the proxy is named in logs, without credentials.
    std::string Name() const;
};

// The proxy for connections to `uri`'s scheme, host and port, as the system's settings
// name it (Platform::ProxyForUrl); nothing: direct. Logs the decision and where it
// comes from at debug level on "web". A setting "[http://][user[:password]@]host[:port]"
// (port 1080 when none, as curl has it; percent-encoded credentials decoded) is used;
// any other (another scheme, no host, a bad port) throws std::runtime_error, whose
// text never holds the setting's credentials. Any thread.
std::optional<ProxyServer> ProxyFor(const Poco::URI& uri);

}  // namespace Korvane::UpdateManager
