#pragma once

#include "TlsMaterial.h"
#include "web/SSLContextInitializer.h"

#include <Poco/Net/SSLManager.h>

#include <memory>

namespace Korvane::Testing {

// The process's TLS test material, made on first use; OpenSSL's default locations
// then trust its test CA alone.
inline const TlsMaterial& SharedTlsMaterial() {
    static const TlsMaterial material;
    return material;
}

// Forgets that the TLS set-up was done in this process, so that the next
// SSLContextInitializer does it again (with the environment as it is then).
inline void ForgetTlsSetUp() {
    Poco::Net::SSLManager::instance().privateKeyFactoryMgr().removeFactory("MyEmptyPassphraseHandler");
}

// The TLS set-up done afresh with OpenSSL's default locations trusting the shared
// test CA alone; the set-up lasts while the returned holder lives.
inline std::unique_ptr<Poco::Korvane::SSLContextInitializer> TlsSetUpTrustingTestCa() {
    SharedTlsMaterial().TrustTestCaByDefault();
    ForgetTlsSetUp();
    return std::make_unique<Poco::Korvane::SSLContextInitializer>();
}

}  // namespace Korvane::Testing
