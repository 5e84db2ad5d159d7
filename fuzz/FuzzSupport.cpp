/*
 * Writes in binary; the temporary stream closes as the statement ends.
 */
#include "FuzzSupport.h"

#include <fstream>

namespace Korvane::Fuzzing {

void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

}  // namespace Korvane::Fuzzing
