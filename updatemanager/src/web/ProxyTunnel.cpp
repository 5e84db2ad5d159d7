/*
 * Opens an HTTPS connection through an HTTP proxy in a fixed order: connect to the proxy in plain,
 * send CONNECT and read its answer, then start TLS with the origin on the same socket. A failure
 * at any step throws out of connect, so no request is sent over a half-open tunnel.
 */
#include "ProxyTunnel.h"

#include <Poco/Net/HTTPBasicCredentials.h>
#include <Poco/Net/HTTPRequest.h>
#include <Poco/Net/HTTPResponse.h>
#include <Poco/Net/SSLException.h>
#include <Poco/Net/SecureStreamSocket.h>

#include <sstream>
#include <typeinfo>

namespace Korvane::UpdateManager {

POCO_IMPLEMENT_EXCEPTION(ProxyRefusal, Poco::Net::HTTPException, "Proxy refused the tunnel")

namespace {

// A proxy's answer to CONNECT is a response head and nothing more; anything longer is
// not one.
constexpr std::size_t kMaxHeadBytes = 16384;

// Only host and port go to the library; the credentials stay in the session's own copy, for
// OpenTunnel to use.
Poco::Net::HTTPClientSession::ProxyConfig ConfigOf(const ProxyServer& proxy) {
    Poco::Net::HTTPClientSession::ProxyConfig config;
    config.host = proxy.host;
    config.port = proxy.port;
    return config;
}

}  // namespace

TunnelSession::TunnelSession(const std::string& host, std::uint16_t port, const ProxyServer& proxy,
                             Poco::Net::Context::Ptr context)
    : HTTPClientSession(host, port, ConfigOf(proxy)), proxy_(proxy), context_(std::move(context)) {}

void TunnelSession::connect(const Poco::Net::SocketAddress& proxyAddress) {
    // A plain socket for the proxy: the one of an earlier connection speaks TLS.
    attachSocket(Poco::Net::StreamSocket());
    HTTPClientSession::connect(proxyAddress);
    OpenTunnel();
    const Poco::Net::StreamSocket plain = socket();
    // Wraps the connected socket rather than opening a new one, so the handshake travels through
    // the tunnel. getHost() is the origin here, not the proxy.
    attachSocket(Poco::Net::SecureStreamSocket::attach(plain, getHost(), context_));
}

void TunnelSession::proxyAuthenticate(Poco::Net::HTTPRequest& request) {
    request.erase(Poco::Net::HTTPMessage::PROXY_CONNECTION);
    request.erase("Proxy-Authorization");
}

int TunnelSession::read(char* buffer, std::streamsize length) {
    try {
        return HTTPClientSession::read(buffer, length);
    } catch (const Poco::Net::SSLConnectionUnexpectedlyClosedException&) {
        // Zero means end of stream to the caller, so whoever knows the body's length must notice
        // when it falls short.
        return 0;
    }
}

void TunnelSession::OpenTunnel() {
    const std::string host = getHost().find(':') != std::string::npos ? "[" + getHost() + "]" : getHost();
    const std::string authority = host + ":" + std::to_string(getPort());
    Poco::Net::HTTPRequest request(Poco::Net::HTTPRequest::HTTP_CONNECT, authority, Poco::Net::HTTPMessage::HTTP_1_1);
    request.setHost(authority);
    // Credentials go with the first CONNECT instead of waiting for a 407; without a user name none
    // are sent, even if there is a password.
    if (!proxy_.user.empty()) {
        Poco::Net::HTTPBasicCredentials(proxy_.user, proxy_.password).proxyAuthenticate(request);
    }
    std::ostringstream head;
    request.write(head);
    const std::string text = head.str();
    // sendBytes may take only part of the text, so the loop carries on from what was sent.
    for (std::size_t sent = 0; sent < text.size();) {
        const int n = socket().sendBytes(text.data() + sent, static_cast<int>(text.size() - sent));
        if (n <= 0) {
            throw Poco::Net::HTTPException("Proxy closed the connection before CONNECT was sent");
        }
        sent += static_cast<std::size_t>(n);
    }

    // Byte by byte, so that not one byte of the origin's TLS is taken from the socket.
    std::string answer;
    // The size test comes first because size() - 4 would wrap around on a shorter answer.
    while (answer.size() < 4 || answer.compare(answer.size() - 4, 4, "\r\n\r\n") != 0) {
        char byte = 0;
        // The cap is tested before reading: a head of exactly 16384 bytes that ends in the blank
        // line is accepted, and a longer one throws.
        if (answer.size() == kMaxHeadBytes || socket().receiveBytes(&byte, 1) != 1) {
            throw Poco::Net::HTTPException("No answer from the proxy to CONNECT");
        }
        answer += byte;
    }
    std::istringstream stream(answer);
    Poco::Net::HTTPResponse response;
    response.read(stream);
    // Any status outside 2xx, such as 407, ends here, before connect starts TLS.
    if (response.getStatus() < 200 || response.getStatus() > 299) {
        throw ProxyRefusal(response.getReason(), static_cast<int>(response.getStatus()));
    }
}

}  // namespace Korvane::UpdateManager
