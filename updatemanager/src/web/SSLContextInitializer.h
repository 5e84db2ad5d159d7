#pragma once

namespace Poco::Korvane {

// The process-wide TLS set-up, done by the first object of this class to be built
// (a base of the update manager, so it precedes every request): starts the socket
// library, installs the passphrase and certificate-rejection handlers and makes a
// client context trusting the built-in certificate list (added to its certificate
// store from memory, no file written) plus OpenSSL's default locations where the
// platform has them the SSL manager's default. Later objects only take a reference on
// the socket and OpenSSL libraries and log nothing.
// Failures are logged on "init" and never leave the constructor. Construct on one
// thread at a time.
class SSLContextInitializer {
public:
    SSLContextInitializer();
    // Releases the references on the socket and OpenSSL libraries; the set-up stays.
    virtual ~SSLContextInitializer();
};

}  // namespace Poco::Korvane
