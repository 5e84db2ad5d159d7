#pragma once

#include <cstdint>
#include <string>

namespace Korvane::Testing {

// Writes a minimal 64-bit PE file whose version resource carries the given file
// version (e.g. 300,2,3,4 as 0x012C0002, 0x00030004), or a PE file without any
// resources when `withVersion` is false.
void WritePeFile(const std::string& path, std::uint32_t fileVersionMS, std::uint32_t fileVersionLS,
                 bool withVersion = true);

}  // namespace Korvane::Testing
