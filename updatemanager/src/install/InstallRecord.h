#pragma once

#include <optional>
#include <string>

namespace Korvane::UpdateManager {

// What the install thread keeps of the install it runs, in the product's install record
// file, so that a run that was killed during or right after it knows: the version
// installed, and whether the installer was seen to end with success. The record is
// written unended before the installer starts, ended once it succeeded, and removed when
// it failed; the owner removes it once it has recorded the install itself.
struct InstallRecord {
    std::string version;
    bool ended = false;
};

// Replaces the record file at `path` (durably). False, logged, when it cannot.
bool WriteInstallRecord(const std::string& path, const InstallRecord& record);

// The record at `path`: nothing when there is none, or it is not a regular file of at
// most 4 KiB holding a record (logged).
std::optional<InstallRecord> ReadInstallRecord(const std::string& path);

// Removes the record file at `path`, whatever is there. Never throws.
void RemoveInstallRecord(const std::string& path);

}  // namespace Korvane::UpdateManager
