#pragma once

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>

namespace Korvane::UpdateManager {

// Size in bytes of the file at `path`; 0 when it does not exist or its size cannot be
// read. Never throws.
std::uint64_t FileSize(const boost::filesystem::path& path);

// Reads the file at `path` from its start in one streaming pass and hands each block
// read to `use`, stopping after `length` bytes (by default at the end of the file) or
// when `use` answers false. False when the file cannot be opened or read that far, or
// `use` stopped it. Never throws (unless `use` does). Safe on any thread.
bool ReadFileBlocks(const boost::filesystem::path& path, const std::function<bool(const char*, std::size_t)>& use,
                    std::uint64_t length = std::numeric_limits<std::uint64_t>::max());

// MD5 digest of the file's bytes as 32 lowercase hexadecimal digits, read in one
// streaming pass; "" when the file does not exist or cannot be read to its end.
// Never throws. Safe on any thread.
std::string FileMd5(const boost::filesystem::path& path);

}  // namespace Korvane::UpdateManager
