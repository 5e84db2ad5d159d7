#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// The process-wide trusted certificate list: CA certificates in PEM text, empty until
// the TLS set-up fills it. Filled and read only by that set-up, which runs once per
// process, so it takes no lock.
std::vector<std::string>& TrustedCertificates();

// Replaces the content of `list` by the built-in certificates, always in the same order.
void FillTrustedCertificates(std::vector<std::string>& list);

// The built-in table, generated at build time from the system's CA bundle (in the
// bundle's order): its size, and one entry (index below the size) in PEM text.
std::size_t BuiltInCertificateCount();
const char* BuiltInCertificate(std::size_t index);

}  // namespace Korvane::UpdateManager
