#pragma once

#include "ProxyServer.h"

#include <Poco/Net/HTTPClientSession.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Korvane::UpdateManager {

// The one place where HTTP sessions are made: an HTTPSClientSession on the SSL
// manager's default client context as it is now when `secure`, else a plain
// HTTPClientSession. With a `proxy`, a plain session sends its requests to the proxy
// in absolute form with Basic proxy credentials when the proxy has any, and a secure
// one is a TunnelSession (CONNECT, TLS inside with the origin); without one, sessions
// connect direct. Library time-outs
// (30 s connect, 60 s send and receive); persistent connections on. The session's
// response bodies can also be read through BodyReader (below). Throws what the SSL
// manager throws when it has no usable default client context.
std::unique_ptr<Poco::Net::HTTPClientSession> CreateSession(const std::string& host, std::uint16_t port, bool secure,
                                                            const std::optional<ProxyServer>& proxy = std::nullopt);

// Reads the body of the current response straight from a session's connection,
// bypassing the library's 4 KiB body stream. Only for a body of known length and
// without transfer coding, never mixed with reads from the response stream, and at
// most the bytes left of the body (the connection gives no end-of-body signal).
class BodyReader {
public:
    virtual ~BodyReader() = default;
    // Up to `length` bytes into `buffer`; 0 when the peer closed the connection.
    // Throws the library's network exceptions (time-out, reset, TLS errors).
    virtual int ReadBody(char* buffer, std::streamsize length) = 0;
};

}  // namespace Korvane::UpdateManager
