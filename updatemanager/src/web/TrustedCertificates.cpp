/*
 * Keeps one list per process, built on first use, and copies the built-in table into whatever list
 * the caller passes.
 */
#include "TrustedCertificates.h"

namespace Korvane::UpdateManager {

std::vector<std::string>& TrustedCertificates() {
    static std::vector<std::string> list;
    return list;
}

void FillTrustedCertificates(std::vector<std::string>& list) {
    // Without this a second fill would double the entries.
    list.clear();
    const std::size_t count = BuiltInCertificateCount();
    list.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        list.emplace_back(BuiltInCertificate(i));
    }
}

}  // namespace Korvane::UpdateManager
