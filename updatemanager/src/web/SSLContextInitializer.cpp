#include "SSLContextInitializer.h"

#include "Log.h"
#include "MyEmptyPassphraseHandler.h"
#include "MyRejectCertificateHandler.h"
#include "PeerNameVerification.h"
#include "TrustedCertificates.h"
#include "platform/CertificateLocations.h"

#include <Poco/Crypto/OpenSSLInitializer.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/Net.h>
#include <Poco/Net/PrivateKeyFactory.h>
#include <Poco/Net/SSLManager.h>

#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace Poco::Korvane {

namespace {

constexpr const char* kChannel = "init";
constexpr const char* kFactoryName = "MyEmptyPassphraseHandler";
constexpr const char* kCipherList = "ALL:!ADH:!LOW:!EXP:!MD5:@STRENGTH";
constexpr int kVerificationDepth = 9;
constexpr long kReadBufferLength = 64 * 1024;

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
struct X509Free {
    void operator()(X509* certificate) const { X509_free(certificate); }
};

// Adds the trusted certificate list to the context's certificate store, straight from
// memory; throws when an entry is no certificate or the store refuses it.
void AddTrustedCertificates(Net::Context& context) {
    std::vector<std::string>& certificates = ::Korvane::UpdateManager::TrustedCertificates();
    if (certificates.empty()) {
        ::Korvane::UpdateManager::FillTrustedCertificates(certificates);
    }
    X509_STORE* store = SSL_CTX_get_cert_store(context.sslContext());
    for (std::size_t i = 0; i < certificates.size(); ++i) {
        const std::string& pem = certificates[i];
        std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
        std::unique_ptr<X509, X509Free> certificate(
            bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr);
        // A certificate the bundle holds twice is already in the store: that is no failure.
        if (!certificate || (X509_STORE_add_cert(store, certificate.get()) != 1 &&
                             ERR_GET_REASON(ERR_peek_last_error()) != X509_R_CERT_ALREADY_IN_HASH_TABLE)) {
            ERR_clear_error();
            throw std::runtime_error("built-in certificate " + std::to_string(i + 1) + " cannot be used");
        }
        ERR_clear_error();
    }
}

// A client context trusting the built-in certificates and, where the platform has
// them, OpenSSL's default locations, verifying the server's certificate chain and its
// names; throws on failure.
Net::Context::Ptr CreateClientContext() {
    Net::Context::Ptr context = new Net::Context(Net::Context::CLIENT_USE, "", "", "", Net::Context::VERIFY_STRICT,
                                                 kVerificationDepth,
                                                 ::Korvane::Platform::kTrustDefaultCertificateLocations, kCipherList);
    AddTrustedCertificates(*context);
    ::Korvane::UpdateManager::VerifyPeerNames(*context);
    // Larger reads per record: fewer system calls on big downloads.
    SSL_CTX_set_read_ahead(context->sslContext(), 1);
    SSL_CTX_set_default_read_buffer_len(context->sslContext(), kReadBufferLength);
    return context;
}

}  // namespace

SSLContextInitializer::SSLContextInitializer() {
    // Statically linked, POCO starts the Windows socket library only when asked.
    Net::initializeNetwork();
    Crypto::OpenSSLInitializer::initialize();
    Net::SSLManager& manager = Net::SSLManager::instance();
    if (manager.privateKeyFactoryMgr().getFactory(kFactoryName) != nullptr) {
        return;
    }
    ::Korvane::Log(kChannel, LOG_DEBUG, "Setting up the TLS client context");

    Net::SSLManager::PrivateKeyPassphraseHandlerPtr passphraseHandler = new MyEmptyPassphraseHandler(false);
    Net::SSLManager::InvalidCertificateHandlerPtr certificateHandler = new MyRejectCertificateHandler(false);
    manager.initializeClient(passphraseHandler, certificateHandler, nullptr);
    manager.privateKeyFactoryMgr().setFactory(kFactoryName, new Net::PrivateKeyFactoryImpl<MyEmptyPassphraseHandler>());

    Net::Context::Ptr context;
    std::string failure;
    try {
        context = CreateClientContext();
    } catch (const Exception& error) {
        failure = error.displayText();
    } catch (const std::exception& error) {
        failure = error.what();
    } catch (...) {
        failure = "unknown exception";
    }
    if (!context) {
        ::Korvane::Log(kChannel, LOG_ERROR, "Cannot create the TLS client context: ", failure);
        return;
    }
    manager.initializeClient(passphraseHandler, certificateHandler, context);
    ::Korvane::Log(kChannel, LOG_INFO, "TLS client context ready, trusting ",
                   ::Korvane::UpdateManager::TrustedCertificates().size(), " built-in certificates");
}

SSLContextInitializer::~SSLContextInitializer() {
    Crypto::OpenSSLInitializer::uninitialize();
    Net::uninitializeNetwork();
}

}  // namespace Poco::Korvane
