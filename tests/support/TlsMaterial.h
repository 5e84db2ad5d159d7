#pragma once

#include "TempFolder.h"

#include <string>

namespace Korvane::Testing {

// Certificates and keys for HTTPS tests, made with the openssl program in a fresh
// temporary folder (removed with the object): a test CA and server identities for
// the test server. Construction throws std::runtime_error when openssl fails.
class TlsMaterial {
public:
    // A certificate (PEM file) and its unencrypted private key (PEM file).
    struct Identity {
        std::string certificateFile;
        std::string privateKeyFile;
    };

    TlsMaterial();

    // The test CA's certificate.
    const std::string& CaFile() const { return caFile_; }
    // Signed by the test CA for localhost and 127.0.0.1.
    const Identity& Trusted() const { return trusted_; }
    // Signed by the test CA for other.example only.
    const Identity& OtherName() const { return otherName_; }
    // Signed by the test CA for localhost and 127.0.0.1, but expired.
    const Identity& Expired() const { return expired_; }
    // For localhost and 127.0.0.1, signed by a CA that nobody trusts.
    const Identity& Untrusted() const { return untrusted_; }

    // Points OpenSSL's default locations (SSL_CERT_FILE, SSL_CERT_DIR) at the test
    // CA alone, for TLS contexts created from now on.
    void TrustTestCaByDefault() const;

private:
    std::string MakeCa(const std::string& name, const std::string& commonName);
    Identity MakeServer(const std::string& name, const std::string& caName, const std::string& altNames, int days);
    void Run(const std::string& arguments);

    TempFolder folder_;
    int serial_ = 1;
    std::string caFile_;
    Identity trusted_;
    Identity otherName_;
    Identity expired_;
    Identity untrusted_;
};

}  // namespace Korvane::Testing
