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
// (30 s connect, 60 s send and receive); persistent connections on. Every session is
// also a Connection (below), through which its responses are read. Throws what the SSL
// manager throws when it has no usable default client context.
std::unique_ptr<Poco::Net::HTTPClientSession> CreateSession(const std::string& host, std::uint16_t port, bool secure,
                                                            const std::optional<ProxyServer>& proxy = std::nullopt);

// Reads what the server sends straight from a session's connection, bypassing the
// library's response streams (which read heads and chunk lines without a time limit or
// a cap on extensions). The caller reads whole responses itself and never mixes this
// with the library's streams.
class Connection {
public:
    virtual ~Connection() = default;
    // Up to `length` bytes into `buffer`, which holds at least `length` bytes; 0 when
    // the peer closed the connection. Throws the library's network exceptions
    // (time-out, reset, TLS errors).
    virtual std::size_t Read(char* buffer, std::size_t length) = 0;
    // Sends what the library keeps buffered of the request just made; call before the
    // first Read of its response.
    virtual void FinishRequest() = 0;
};

}  // namespace Korvane::UpdateManager
