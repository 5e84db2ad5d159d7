#pragma once

#include <Poco/Net/ServerSocket.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace Korvane::Testing {

// An HTTP proxy in this process for a fault that a real proxy is not made to commit:
// it answers every CONNECT with 200 and then joins the client not to the host the
// client named but to `backendPort` on 127.0.0.1: given an HTTPS server with a
// certificate of its own there, it is a TLS-intercepting proxy. One connection at a
// time; stops when the object goes.
class DivertingProxy {
public:
    explicit DivertingProxy(std::uint16_t backendPort);
    ~DivertingProxy();
    DivertingProxy(const DivertingProxy&) = delete;
    DivertingProxy& operator=(const DivertingProxy&) = delete;

    // "http://127.0.0.1:<port>".
    std::string Url() const;
    // The request heads received, oldest first ("CONNECT host:port HTTP/1.1\r\n...").
    std::vector<std::string> Requests() const;

private:
    void Serve();
    void Divert(Poco::Net::StreamSocket client);

    std::uint16_t backendPort_;
    Poco::Net::ServerSocket listener_;
    std::atomic<bool> stopping_{false};
    mutable std::mutex mutex_;
    std::vector<std::string> requests_;
    std::thread thread_;
};

}  // namespace Korvane::Testing
