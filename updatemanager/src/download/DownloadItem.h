#pragma once

#include <cstdint>
#include <string>

namespace Korvane::UpdateManager {

// One file to download.
struct DownloadItem {
    std::string url;               // normally a full "http://" or "https://" URL
    std::string destination;       // path of the file to write
    std::string expectedChecksum;  // MD5 as lowercase hexadecimal text; empty when unknown
    std::int64_t expectedSize = 0;    // size the resources server gives; a transfer must bring exactly that; 0 when unknown
    std::int64_t downloadedSize = 0;  // bytes an earlier attempt is believed to have written; 0 for a fresh download
    // SHA-256 as hexadecimal text in either case; when set, the file must also be
    // exactly expectedSize bytes. Empty when unknown.
    std::string expectedSha256 = {};
};

}  // namespace Korvane::UpdateManager
