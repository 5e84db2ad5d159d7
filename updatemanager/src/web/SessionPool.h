#pragma once

#include "web/CreateSession.h"
#include "platform/Socket.h"

#include <Poco/Net/HTTPClientSession.h>
#include <Poco/Timespan.h>
#include <Poco/URI.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

namespace Korvane::UpdateManager {

// The session a fetcher keeps for its next request: one per scheme, host and port,
// made through the proxy that the system's settings name for its URL (ProxyFor) when
// it is made. Its connection can be ended from another thread (Abort). Driven by one
// thread at a time; Abort and ClearAbort from any thread.
class SessionPool {
public:
    SessionPool();
    ~SessionPool();
    SessionPool(const SessionPool&) = delete;
    SessionPool& operator=(const SessionPool&) = delete;

    // Keeps the session when it serves `uri`'s scheme, host and port; else makes one.
    // Throws what ProxyFor and CreateSession throw (the route then says why).
    void Use(const Poco::URI& uri);
    Poco::Net::HTTPClientSession& Session() { return *session_; }
    // The session as a Connection to read responses from; throws std::logic_error when
    // it is none.
    Connection& Reader();
    // " (direct)" or " (via proxy http://host:port)": how the session connects, for
    // every log line of a request; it may say the failure of the choice.
    const std::string& Route() const { return route_; }
    // The session's proxy, without credentials; "" when direct.
    const std::string& ProxyName() const { return proxyName_; }

    // Time-outs for the next step of a request, on the session and its open connection.
    void SetTimeouts(const Poco::Timespan& connect, const Poco::Timespan& sendReceive);
    // Makes the connection reachable for Abort, and ends it at once when an abort came
    // first; Withdraw undoes that before the connection may close.
    void Publish();
    void Withdraw();
    // Ends the connection; the session stays for the next request.
    void Close();

    void Abort();
    void ClearAbort();

private:
    std::unique_ptr<Poco::Net::HTTPClientSession> session_;
    std::string proxyName_;
    std::string route_ = " (direct)";
    Poco::Timespan appliedTimeout_;  // send and receive time-out last given to the connection
    std::mutex abortMutex_;
    bool aborted_ = false;                                    // guarded by abortMutex_
    std::intptr_t connectionHold_ = Platform::kNoSocketHold;  // guarded by abortMutex_
};

}  // namespace Korvane::UpdateManager
