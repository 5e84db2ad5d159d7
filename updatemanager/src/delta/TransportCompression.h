#pragma once

#include "delta/Bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// The zstd level of files compressed for transport and of patch streams.
inline constexpr int kTransportLevel = 19;

// Compresses `data` for transport into one zstd frame that names its size: level 19,
// long-distance matching, a window of at most 2^kTransportWindowLog (what
// ZstdStreamDecoder accepts). False, with the reason in `failure`, when zstd fails.
// Any thread.
bool CompressForTransport(ByteSpan data, std::vector<std::uint8_t>& compressed, std::string& failure);

// Compresses the file at `sourcePath` for transport into `targetPath`, replacing it.
// False, with the reason in `failure`, when a file cannot be read or written.
bool CompressFileForTransport(const std::string& sourcePath, const std::string& targetPath, std::string& failure);

}  // namespace Korvane::UpdateManager
