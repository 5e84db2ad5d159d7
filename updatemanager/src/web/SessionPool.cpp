#include "web/SessionPool.h"

#include "web/ProxyServer.h"

#include <Poco/Net/SocketImpl.h>

#include <optional>
#include <stdexcept>

namespace Korvane::UpdateManager {

SessionPool::SessionPool() : session_(CreateSession("", 0, false)) {}

SessionPool::~SessionPool() { Withdraw(); }

void SessionPool::Use(const Poco::URI& uri) {
    const std::string& host = uri.getHost();
    const std::uint16_t port = uri.getPort();
    const bool secure = uri.getScheme() == "https";
    if (session_->secure() == secure && session_->getHost() == host && session_->getPort() == port) {
        return;
    }
    // The proxy is chosen once per session: the settings do not change while one runs.
    std::optional<ProxyServer> proxy;
    try {
        proxy = ProxyFor(uri);
    } catch (const std::exception&) {
        route_ = " (unusable proxy setting)";
        throw;
    }
    // Made before the old one goes: CreateSession may throw (no TLS context).
    std::unique_ptr<Poco::Net::HTTPClientSession> fresh = CreateSession(host, port, secure, proxy);
    proxyName_ = proxy ? proxy->Name() : "";
    route_ = proxy ? " (via proxy " + proxyName_ + ")" : " (direct)";
    Withdraw();
    session_ = std::move(fresh);
}

Connection& SessionPool::Reader() {
    Connection* connection = dynamic_cast<Connection*>(session_.get());
    if (connection == nullptr) {
        throw std::logic_error("the session cannot be read directly");
    }
    return *connection;
}

void SessionPool::SetTimeouts(const Poco::Timespan& connect, const Poco::Timespan& sendReceive) {
    session_->setTimeout(connect, sendReceive, sendReceive);
    // A new connection takes the session's time-outs; an open one needs them set, which
    // costs system calls, so only when they change.
    if (session_->connected() && sendReceive != appliedTimeout_) {
        session_->socket().setReceiveTimeout(sendReceive);
        session_->socket().setSendTimeout(sendReceive);
    }
    appliedTimeout_ = sendReceive;
}

void SessionPool::Publish() {
    const std::intptr_t socket = static_cast<std::intptr_t>(session_->socket().impl()->sockfd());
    std::lock_guard<std::mutex> lock(abortMutex_);
    Platform::ReleaseSocket(connectionHold_);
    connectionHold_ = Platform::HoldSocket(socket);
    if (aborted_) {
        Platform::ShutdownSocket(connectionHold_);
    }
}

void SessionPool::Withdraw() {
    std::lock_guard<std::mutex> lock(abortMutex_);
    Platform::ReleaseSocket(connectionHold_);
    connectionHold_ = Platform::kNoSocketHold;
}

void SessionPool::Close() {
    Withdraw();
    session_->reset();
}

void SessionPool::Abort() {
    std::lock_guard<std::mutex> lock(abortMutex_);
    aborted_ = true;
    Platform::ShutdownSocket(connectionHold_);
}

void SessionPool::ClearAbort() {
    std::lock_guard<std::mutex> lock(abortMutex_);
    aborted_ = false;
}

}  // namespace Korvane::UpdateManager
