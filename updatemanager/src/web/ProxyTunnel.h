#pragma once

#include "ProxyServer.h"

#include <Poco/Net/Context.h>
#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Net/NetException.h>

#include <cstdint>
#include <string>

namespace Korvane::UpdateManager {

// A proxy answered CONNECT with something else than 2xx: message() is its reason
// phrase, code() its status.
POCO_DECLARE_EXCEPTION(, ProxyRefusal, Poco::Net::HTTPException)

// An HTTPS session with `host`:`port` through an HTTP proxy: each connection is a
// tunnel opened with "CONNECT host:port" (with Basic proxy credentials when the proxy
// has any), and TLS runs inside it with the origin, on `context`, with the origin's
// name as server name and certificate check; the proxy sees only ciphertext, and the
// requests carry neither absolute targets nor proxy credentials. Opening a tunnel
// throws ProxyRefusal when the proxy refuses it, and the library's network and TLS
// exceptions otherwise. Used by one thread at a time.
class TunnelSession : public Poco::Net::HTTPClientSession {
public:
    TunnelSession(const std::string& host, std::uint16_t port, const ProxyServer& proxy,
                  Poco::Net::Context::Ptr context);

    bool secure() const override { return true; }

protected:
    // `proxyAddress`: the library resolves the proxy's name, never the origin's.
    void connect(const Poco::Net::SocketAddress& proxyAddress) override;
    std::string proxyRequestPrefix() const override { return ""; }
    // Called where the library adds the proxy's headers to a request: requests inside
    // the tunnel are for the origin and carry none of them.
    void proxyAuthenticate(Poco::Net::HTTPRequest& request) override;
    // A TLS peer that closes without a close_notify ends the body like a plain close.
    int read(char* buffer, std::streamsize length) override;

private:
    void OpenTunnel();

    ProxyServer proxy_;
    Poco::Net::Context::Ptr context_;
};

}  // namespace Korvane::UpdateManager
