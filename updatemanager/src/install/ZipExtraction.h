#pragma once

#include <boost/filesystem/path.hpp>

#include <cstdint>
#include <istream>
#include <string>

namespace Korvane::UpdateManager {

// What one archive may hold.
struct ZipLimits {
    std::size_t entries = 10000;
    std::uint64_t expandedBytes = std::uint64_t(4) << 30;  // all entries together, as written
};

// Unpacks the ZIP archive read from `archive` into the existing folder `folder`,
// keeping its folder structure; `archiveName` names it in the log. All or nothing as
// far as the answer goes: false, with one line on the "install" log channel naming the
// entry and why, when the archive does not begin with a local header signature, when
// any entry is refused (a name that is absolute, leads outside with "..", holds '\' or
// ':', a device name or control characters, or repeats an earlier one; encryption; a
// method other than stored or deflated), cannot be written, is damaged, fails its CRC
// or size, or differs from its central directory record, when the central directory
// lists an entry that was not unpacked, and when the archive exceeds `limits`. Nothing
// is ever written outside `folder`; what was written before a failure stays there for
// the caller to discard. Any thread.
bool UnpackZip(std::istream& archive, const boost::filesystem::path& folder, const std::string& archiveName,
               const ZipLimits& limits = {});

}  // namespace Korvane::UpdateManager
