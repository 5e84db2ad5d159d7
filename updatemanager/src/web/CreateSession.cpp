#include "CreateSession.h"

#include <Poco/Net/HTTPSClientSession.h>
#include <Poco/Net/SSLManager.h>

namespace Korvane::UpdateManager {

namespace {

// A session of the library's kind whose protected read (the TLS one for HTTPS) is
// offered as BodyReader.
template <class Session>
class DirectReadSession : public Session, public BodyReader {
public:
    using Session::Session;
    int ReadBody(char* buffer, std::streamsize length) override { return this->read(buffer, length); }
};

}  // namespace

std::unique_ptr<Poco::Net::HTTPClientSession> CreateSession(const std::string& host, std::uint16_t port, bool secure) {
    std::unique_ptr<Poco::Net::HTTPClientSession> session;
    if (secure) {
        session = std::make_unique<DirectReadSession<Poco::Net::HTTPSClientSession>>(
            host, port, Poco::Net::SSLManager::instance().defaultClientContext());
    } else {
        session = std::make_unique<DirectReadSession<Poco::Net::HTTPClientSession>>(host, port);
    }
    session->setKeepAlive(true);
    return session;
}

}  // namespace Korvane::UpdateManager
