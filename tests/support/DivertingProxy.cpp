/*
 * Runs a proxy on a thread of its own, which takes a connection, reads and records its request
 * head, connects to the backend, answers 200 and then passes bytes both ways. The waits for input
 * are short polls, so that the thread notices stopping_ soon.
 */
#include "DivertingProxy.h"

#include <Poco/Net/SocketAddress.h>
#include <Poco/Net/StreamSocket.h>

namespace Korvane::Testing {

namespace {

// 50,000 microseconds, so 50 ms.
const Poco::Timespan kPoll(0, 50000);

// The request head, read byte by byte up to its blank line (at most 16 KiB); "" when
// the client leaves first.
std::string ReadHead(Poco::Net::StreamSocket& client, const std::atomic<bool>& stopping) {
    std::string head;
    // The size test comes first: below 4 characters, size() - 4 would wrap round and compare would
    // throw.
    while (head.size() < 16384 && (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0)) {
        if (stopping) {
            return "";
        }
        if (!client.poll(kPoll, Poco::Net::Socket::SELECT_READ)) {
            continue;
        }
        // Single bytes, so that nothing after the blank line is taken: what follows belongs to the
        // backend and is left for Relay.
        char byte = 0;
        if (client.receiveBytes(&byte, 1) != 1) {
            return "";
        }
        head += byte;
    }
    return head;
}

// Moves what `from` has to `to`; false when `from` has closed or failed.
bool Relay(Poco::Net::StreamSocket& from, Poco::Net::StreamSocket& to) {
    char buffer[16384];
    const int n = from.receiveBytes(buffer, sizeof buffer);
    if (n <= 0) {
        return false;
    }
    to.sendBytes(buffer, n);
    return true;
}

}  // namespace

// Port 0 lets the system pick a free one. The thread is the last member, so all that Serve uses
// exists before it starts.
DivertingProxy::DivertingProxy(std::uint16_t backendPort)
    : backendPort_(backendPort), listener_(Poco::Net::SocketAddress("127.0.0.1", 0)), thread_([this] { Serve(); }) {}

// The join must come before the members go, since the thread still uses them.
DivertingProxy::~DivertingProxy() {
    stopping_ = true;
    thread_.join();
}

std::string DivertingProxy::Url() const {
    return "http://127.0.0.1:" + std::to_string(listener_.address().port());
}

// A copy made under the lock, as the thread may be adding a head meanwhile.
std::vector<std::string> DivertingProxy::Requests() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

void DivertingProxy::Serve() {
    while (!stopping_) {
        if (listener_.poll(kPoll, Poco::Net::Socket::SELECT_READ)) {
            try {
                Divert(listener_.acceptConnection());
            } catch (const Poco::Exception&) {
                // The client or the backend went away: next connection.
            }
        }
    }
}

void DivertingProxy::Divert(Poco::Net::StreamSocket client) {
    const std::string head = ReadHead(client, stopping_);
    if (head.empty()) {
        return;
    }
    {
        // Recorded before connecting, so a request shows up even when the backend refuses.
        std::lock_guard<std::mutex> lock(mutex_);
        requests_.push_back(head);
    }
    Poco::Net::StreamSocket backend(Poco::Net::SocketAddress("127.0.0.1", backendPort_));
    const std::string established = "HTTP/1.1 200 Connection established\r\n\r\n";
    client.sendBytes(established.data(), static_cast<int>(established.size()));
    while (!stopping_) {
        // Only the client is waited for; the backend is just looked at, so its data may lie up to
        // 50 ms while the client is silent.
        if (client.poll(kPoll, Poco::Net::Socket::SELECT_READ) && !Relay(client, backend)) {
            return;
        }
        if (backend.poll(Poco::Timespan(0), Poco::Net::Socket::SELECT_READ) && !Relay(backend, client)) {
            return;
        }
    }
}

}  // namespace Korvane::Testing
