#pragma once

#include <cstdint>
#include <string>

namespace Korvane::UpdateManager {

// One separately downloadable part of a product, as the resources server lists it.
struct ResourceComponent {
    std::string permalink;  // download URL
    std::string checksum;   // MD5 of the downloaded file
    std::string sha256;     // SHA-256 of the downloaded file (hexadecimal); empty when unknown
    std::string hash;       // identity of the content, compared with what is installed
    std::string kind;       // names the component and its ".info" file
    std::uint64_t size = 0;
};

}  // namespace Korvane::UpdateManager
