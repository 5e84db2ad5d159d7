#pragma once

#include "release/ReleaseDocument.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// One separately downloadable part of a product, as the resources server lists it.
struct ResourceComponent {
    std::string permalink;  // download URL
    std::string checksum;   // MD5 of the downloaded file
    std::string sha256;     // SHA-256 of the downloaded file (hexadecimal); empty when unknown
    std::string hash;       // identity of the content, compared with what is installed
    std::string kind;       // names the component and its ".info" file
    std::uint64_t size = 0;
    // Other ways to the file: compressed for transport, and patches from earlier files
    // of the kind (ComponentRoute).
    std::optional<ReleaseTransportFile> compressed;
    std::vector<ReleaseTransportFile> patches;
};

}  // namespace Korvane::UpdateManager
