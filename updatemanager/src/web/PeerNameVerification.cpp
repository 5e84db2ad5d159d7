/*
 * Adds a host name check to OpenSSL's certificate verification by installing a callback in front
 * of Poco's own, which still receives every result.
 */
#include "PeerNameVerification.h"

#include <Poco/Net/IPAddress.h>
#include <Poco/Net/SSLManager.h>

#include <openssl/ssl.h>
#include <openssl/x509v3.h>

namespace Korvane::UpdateManager {

namespace {

// Reaches the SSL manager's own client verification callback, which hands failures to
// the installed invalid-certificate handler. Never instantiated.
class ManagerCallbacks : public Poco::Net::SSLManager {
public:
    static int VerifyClient(int ok, X509_STORE_CTX* store) { return verifyClientCallback(ok, store); }
};

// An address is compared with the certificate's IP entries, a name with its DNS names. Testing for
// 1 makes the negative codes for internal errors count as a mismatch too.
bool CertificateNamesHost(X509* certificate, const char* host) {
    Poco::Net::IPAddress address;
    if (Poco::Net::IPAddress::tryParse(host, address)) {
        return X509_check_ip_asc(certificate, host, 0) == 1;
    }
    return X509_check_host(certificate, host, 0, 0, nullptr) == 1;
}

int VerifyWithPeerName(int ok, X509_STORE_CTX* store) {
    // Depth 0 is the server's own certificate; the issuers above it do not name the host. A result
    // that is already bad keeps its own error code.
    if (ok == 1 && X509_STORE_CTX_get_error_depth(store) == 0) {
        auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
        const char* host = ssl != nullptr ? SSL_get_servername(ssl, TLSEXT_NAMETYPE_host_name) : nullptr;
        X509* certificate = X509_STORE_CTX_get_current_cert(store);
        if (host != nullptr && certificate != nullptr && !CertificateNamesHost(certificate, host)) {
            // Set before the manager's callback runs, since its handler reports the error stored
            // here.
            X509_STORE_CTX_set_error(store, X509_V_ERR_HOSTNAME_MISMATCH);
            ok = 0;
        }
    }
    return ManagerCallbacks::VerifyClient(ok, store);
}

}  // namespace

void VerifyPeerNames(Poco::Net::Context& context) {
    SSL_CTX* handle = context.sslContext();
    // Keeps the verify mode and replaces the callback. Connections copy both when they are
    // created, so this must come before the first one.
    SSL_CTX_set_verify(handle, SSL_CTX_get_verify_mode(handle), &VerifyWithPeerName);
}

}  // namespace Korvane::UpdateManager
