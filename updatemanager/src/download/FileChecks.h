#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <string>

namespace Korvane::UpdateManager {

// Size in bytes of the file at `path`; 0 when it does not exist or its size cannot be
// read. Never throws.
std::uint64_t FileSize(const boost::filesystem::path& path);

// MD5 digest of the file's bytes as 32 lowercase hexadecimal digits, read in one
// streaming pass; "" when the file does not exist or cannot be read to its end.
// Never throws. Safe on any thread.
std::string FileMd5(const boost::filesystem::path& path);

}  // namespace Korvane::UpdateManager
