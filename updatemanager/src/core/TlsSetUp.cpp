/*
 * Holds the SSL initializer, created and destroyed here where its type is complete.
 */
#include "core/TlsSetUp.h"

#include "web/SSLContextInitializer.h"

namespace Korvane::UpdateManager {

TlsSetUp::TlsSetUp() : initializer(std::make_unique<Poco::Korvane::SSLContextInitializer>()) {}

TlsSetUp::~TlsSetUp() = default;

}  // namespace Korvane::UpdateManager
