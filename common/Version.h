#pragma once

#include <cstdint>
#include <string>

namespace Korvane::UpdateManager {

// Packs a version text into 64 bits, 16 per component (major in the top bits):
// components split at every '.', at least two needed, the first four examined, each
// read like boost::lexical_cast<uint16_t> (optional sign, digits only, "-" negates
// modulo 65536). Anything that does not read gives 0. Versions order by their packs.
std::uint64_t PackVersion(const std::string& text);

// True when the running Windows is at least major.minor with the given service pack.
bool IsWindowsVersionAtLeast(std::uint16_t major, std::uint16_t minor, std::uint16_t servicePackMajor);

}  // namespace Korvane::UpdateManager
