#pragma once

namespace Korvane::Platform {

// Whether TLS contexts trust OpenSSL's default certificate locations besides the
// built-in list. On POSIX systems they are the system's CA bundle and folder, which
// only administrators write. On Windows they name nothing the system keeps: the
// compiled-in folder is empty at best, and SSL_CERT_FILE or SSL_CERT_DIR could point
// anywhere, so Windows programs trust the built-in list alone.
#ifdef _WIN32
inline constexpr bool kTrustDefaultCertificateLocations = false;
#else
inline constexpr bool kTrustDefaultCertificateLocations = true;
#endif

}  // namespace Korvane::Platform
