#pragma once

#include <memory>

namespace Poco::Korvane {
class SSLContextInitializer;
}

namespace Korvane::UpdateManager {

// The process's TLS set-up for the engine's requests, made once per process by the
// program before its first update manager and held for as long as it makes requests:
// the first one in a process starts the socket library and makes the client context
// that trusts the built-in certificate list; it logs on "init".
class TlsSetUp {
public:
    TlsSetUp();
    ~TlsSetUp();
    TlsSetUp(const TlsSetUp&) = delete;
    TlsSetUp& operator=(const TlsSetUp&) = delete;

private:
    std::unique_ptr<Poco::Korvane::SSLContextInitializer> initializer;
};

}  // namespace Korvane::UpdateManager
