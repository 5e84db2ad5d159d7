#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// Writes `bytes` to the file at `path`, replacing it. False, with the reason in
// `failure`, when it cannot be written whole. For the publisher's side of the delta
// codec. Any thread.
bool WriteWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes, std::string& failure);

}  // namespace Korvane::UpdateManager
