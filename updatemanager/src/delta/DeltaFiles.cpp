/*
 * Replaces a file's contents with the given bytes in one call.
 */
#include "delta/DeltaFiles.h"

#include <fstream>

namespace Korvane::UpdateManager {

bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& failure) {
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // Closing flushes buffered bytes, so a late write error still reaches the check below.
    file.close();
    if (!file) {
        failure = "cannot write " + path;
        return false;
    }
    return true;
}

}  // namespace Korvane::UpdateManager
