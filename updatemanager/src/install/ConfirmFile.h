#pragma once

#include <boost/filesystem/path.hpp>

#include <string>

namespace Korvane::UpdateManager {

// Where the confirm file of `filePath` goes: the same path with ".confirm" appended.
boost::filesystem::path ConfirmPathOf(const boost::filesystem::path& filePath);

// Records a completed download: writes `filePath` + ".confirm" with the file's size,
// `checksum` (or the file's MD5 when empty), `extension` (or the file's own extension
// when empty) and the file's modification time ("modified", in the system's units),
// replacing whatever was at that path; the new file is created afresh, no link
// followed. When it cannot be written, logs on "update_manager", leaves no confirm
// file behind and returns false, so the download counts as unconfirmed.
bool WriteConfirmFile(const std::string& checksum, const std::string& extension, const std::string& filePath);

// True when the file is the confirmed download: a regular file, not empty, with the
// size and the modification time its confirm file records. Otherwise the confirm
// file is removed (the file stays). Neither file is reached through a link; a confirm
// file above 4 KiB is not read. Logs unreadable confirm files and failed removals on
// "update_manager".
bool CheckConfirmFile(const std::string& filePath, const std::string& confirmPath);

// The checksum the confirm file of `filePath` records; "" when there is none. Never throws.
std::string ConfirmedChecksum(const boost::filesystem::path& filePath);

// The type of a download: the extension its confirm file records, or the file's own
// extension (dot included) when there is none. Never throws.
std::string EffectiveExtension(const boost::filesystem::path& filePath);

}  // namespace Korvane::UpdateManager
