#include "SSLContextInitializer.h"

#include "Log.h"
#include "MyEmptyPassphraseHandler.h"
#include "MyRejectCertificateHandler.h"
#include "PeerNameVerification.h"
#include "Resources.h"
#include "TrustedCertificates.h"
#include "platform/CertificateLocations.h"

#include <Poco/Crypto/OpenSSLInitializer.h>
#include <Poco/Net/Context.h>
#include <Poco/Net/Net.h>
#include <Poco/Net/PrivateKeyFactory.h>
#include <Poco/Net/SSLManager.h>
#include <Poco/TemporaryFile.h>

#include <openssl/ssl.h>

#include <fstream>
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

// Where the temporary CA file may go, in order of preference; "" is the system's
// temporary folder.
std::vector<std::string> CandidateFolders() {
    std::vector<std::string> folders{""};
    folders.push_back(::Korvane::Resources::Instance().GetResourcesFolder());
    std::string profile;
    if (::Korvane::KnownFolderPath(::Korvane::Platform::KnownFolder::Profile, profile)) {
        folders.push_back(profile);
    }
    return folders;
}

// Writes the trusted certificate list to `path`; throws on failure.
void WriteTrustedCertificates(const std::string& path) {
    std::ofstream out(path, std::ios::out | std::ios::trunc);
    if (!out.is_open()) {
        throw std::runtime_error("Cannot open the CA file " + path);
    }
    std::vector<std::string>& certificates = ::Korvane::UpdateManager::TrustedCertificates();
    if (certificates.empty()) {
        ::Korvane::UpdateManager::FillTrustedCertificates(certificates);
    }
    for (const std::string& certificate : certificates) {
        out << certificate << '\n';
    }
    out.close();
    if (out.fail()) {
        throw std::runtime_error("Cannot write the CA file " + path);
    }
}

// A client context trusting the CA file and, where the platform has them, OpenSSL's
// default locations, verifying the server's certificate chain and its names; throws
// on failure.
Net::Context::Ptr CreateClientContext(const std::string& caFile) {
    Net::Context::Ptr context = new Net::Context(Net::Context::CLIENT_USE, "", "", caFile, Net::Context::VERIFY_STRICT,
                                                 kVerificationDepth,
                                                 ::Korvane::Platform::kTrustDefaultCertificateLocations, kCipherList);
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

    for (const std::string& folder : CandidateFolders()) {
        // The file goes when this object does: after success as after failure.
        TemporaryFile caFile(folder);
        ::Korvane::Log(kChannel, LOG_DEBUG, "Writing the trusted certificates to ", caFile.path());
        try {
            WriteTrustedCertificates(caFile.path());
        } catch (const std::exception& error) {
            ::Korvane::Log(kChannel, LOG_ERROR, "Cannot write the trusted certificates: ", error.what());
            continue;
        } catch (...) {
            ::Korvane::Log(kChannel, LOG_ERROR, "Cannot write the trusted certificates");
            continue;
        }

        Net::Context::Ptr context;
        std::string failure;
        try {
            context = CreateClientContext(caFile.path());
        } catch (const Exception& error) {
            failure = error.displayText();
        } catch (const std::exception& error) {
            failure = error.what();
        } catch (...) {
            failure = "unknown exception";
        }
        if (!context) {
            ::Korvane::Log(kChannel, LOG_ERROR, "Cannot create the TLS client context: ", failure);
            continue;
        }

        manager.initializeClient(passphraseHandler, certificateHandler, context);
        ::Korvane::Log(kChannel, LOG_INFO, "TLS client context ready, trusting ",
                       ::Korvane::UpdateManager::TrustedCertificates().size(), " built-in certificates");
        return;
    }
}

SSLContextInitializer::~SSLContextInitializer() {
    Crypto::OpenSSLInitializer::uninitialize();
    Net::uninitializeNetwork();
}

}  // namespace Poco::Korvane
