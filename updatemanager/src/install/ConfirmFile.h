#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

namespace Korvane::UpdateManager {

// Where the confirm file of `filePath` goes: the same path with ".confirm" appended.
boost::filesystem::path ConfirmPathOf(const boost::filesystem::path& filePath);

// Records a completed download: writes `filePath` + ".confirm" with the file's size,
// `checksum` (or the file's MD5 when empty) and `extension` (or the file's own
// extension when empty), replacing any earlier confirm file. When it cannot be
// written, logs on "update_manager", leaves no confirm file behind and returns false,
// so the download counts as unconfirmed.
bool WriteConfirmFile(const std::string& checksum, const std::string& extension, const std::string& filePath);

// True when the file is complete: not empty and as large as its confirm file records.
// Otherwise the confirm file is removed (the file stays). Logs unreadable confirm
// files and failed removals on "update_manager".
bool CheckConfirmFile(const std::string& filePath, const std::string& confirmPath);

// The type of a download: the extension its confirm file records, or the file's own
// extension (dot included) when there is none. Never throws.
std::string EffectiveExtension(const boost::filesystem::path& filePath);

}  // namespace Korvane::UpdateManager
