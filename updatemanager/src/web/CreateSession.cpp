#include "CreateSession.h"

#include "ProxyTunnel.h"

#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/SSLManager.h>

#include <algorithm>

namespace Korvane::UpdateManager {

namespace {

// The library's reads return an int.
constexpr std::size_t kLargestRead = std::size_t(1) << 30;

// A session of the library's kind whose protected read (the TLS one for HTTPS) is
// offered as Connection.
template <class Session>
class DirectReadSession : public Session, public Connection {
public:
    using Session::Session;
    std::size_t Read(char* buffer, std::size_t length) override {
        const auto bounded = static_cast<std::streamsize>(std::min<std::size_t>(length, kLargestRead));
        const int received = this->read(buffer, bounded);
        return received > 0 ? static_cast<std::size_t>(received) : 0;
    }
    void FinishRequest() override { this->flushRequest(); }

    // A kept connection that became readable while idle has been closed by its peer
    // (proxies such as tinyproxy end every connection after one answer without
    // announcing it): the request goes on a new one instead of failing.
    std::ostream& sendRequest(Poco::Net::HTTPRequest& request) override {
        if (this->connected() && this->socket().poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ)) {
            this->reset();
        }
        return Session::sendRequest(request);
    }
};

}  // namespace

std::unique_ptr<Poco::Net::HTTPClientSession> CreateSession(const std::string& host, std::uint16_t port, bool secure,
                                                            const std::optional<ProxyServer>& proxy) {
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    if (secure && proxy) {
        session = std::make_unique<DirectReadSession<TunnelSession>>(
            host, port, *proxy, Poco::Net::SSLManager::instance().defaultClientContext());
    } else if (secure) {
        session = std::make_unique<DirectReadSession<Poco::Net::HTTPSClientSession>>(
            host, port, Poco::Net::SSLManager::instance().defaultClientContext());
    } else {
        session = std::make_unique<DirectReadSession<Poco::Net::HTTPClientSession>>(host, port);
        if (proxy) {
            Poco::Net::HTTPClientSession::ProxyConfig config;
            config.host = proxy->host;
            config.port = proxy->port;
            config.username = proxy->user;
            config.password = proxy->password;
            if (proxy->user.empty()) {
                config.authMethod = Poco::Net::HTTPClientSession::PROXY_AUTH_NONE;
            }
            session->setProxyConfig(config);
        }
    }
    session->setKeepAlive(true);
    return session;
}

}  // namespace Korvane::UpdateManager
