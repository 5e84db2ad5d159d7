#pragma once

#include "delta/Bytes.h"

#include <cstdint>
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// Makes the patch (PatchFormat.h) that turns `base` into `target`: approximate matches
// of the target in the base, found through a suffix array of the base (bsdiff's
// method), as instructions, difference bytes and extra bytes, each stream compressed
// with zstd per block. The patch is applied once before it is handed out, and refused
// if it does not give back `target`. False, with the reason in `failure`, when the base
// is 2 GiB or larger, memory runs out or zstd fails. Memory: about 4 bytes per base
// byte for the suffix array, twice the target for the streams, and the patch. Any thread.
bool MakePatch(ByteSpan base, ByteSpan target, std::vector<std::uint8_t>& patch, std::string& failure);

// MakePatch on two files, the patch written to `patchPath` (replaced).
bool MakePatchFile(const std::string& basePath, const std::string& targetPath, const std::string& patchPath,
                   std::string& failure);

}  // namespace Korvane::UpdateManager
