#pragma once

#include "platform/NoFollowFile.h"

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// Digests of a file by algorithm name ("md5"), each as lowercase hexadecimal text.
// Another algorithm is one more entry in the table of FileChecks.cpp.
using Digests = std::map<std::string, std::string>;

// Size in bytes of the regular file at `path`, no link followed; 0 when there is none
// or its size cannot be read. Never throws.
std::uint64_t FileSize(const boost::filesystem::path& path);

// The first `size` bytes of the regular file at `path` (all of it when shorter), read
// without following a link: for the small files of the state folder. Nothing when it
// cannot be opened or read.
std::optional<std::string> FileStart(const boost::filesystem::path& path, std::size_t size);

// Reads the regular file at `path` (no link followed) from its start in one
// streaming pass and hands each block read to `use`, stopping after `length` bytes (by
// default at the end of the file) or when `use` answers false. False when the file
// cannot be opened or read that far, or `use` stopped it. Never throws (unless `use`
// does). Safe on any thread.
bool ReadFileBlocks(const boost::filesystem::path& path, const std::function<bool(const char*, std::size_t)>& use,
                    std::uint64_t length = std::numeric_limits<std::uint64_t>::max());

// MD5 digest of the regular file's bytes as 32 lowercase hexadecimal digits, read in
// one streaming pass through a no-follow open; "" when there is no regular file or it
// cannot be read to its end. Never throws. Safe on any thread.
std::string FileMd5(const boost::filesystem::path& path);

// Reads `file` from its current position to its end in one pass and returns the
// digest of every algorithm named in `names`; nothing when a read fails or a name is
// not in the table. Never throws.
std::optional<Digests> ReadDigests(Platform::NoFollowFile& file, const std::vector<std::string>& names);

// For files of the engine's own folder: true when `path` is a regular file. Anything
// else found there (a link, a folder, a device) is removed, never followed. Never throws.
bool RegularFileOrRemoved(const boost::filesystem::path& path);

}  // namespace Korvane::UpdateManager
