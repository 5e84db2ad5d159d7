#pragma once

#include "FileChecks.h"

#include <boost/filesystem/path.hpp>

#include <string>

namespace Korvane::UpdateManager {

// Where the confirm file of `filePath` goes: the same path with ".confirm" appended.
boost::filesystem::path ConfirmPathOf(const boost::filesystem::path& filePath);

// Records a completed download: writes `filePath` + ".confirm" with the file's size,
// `checksum` (or the file's MD5 when empty), `extension` (or the file's own extension
// when empty), the file's modification time ("modified", in the system's units) and,
// when given, the SHA-256 it was verified against ("sha256"), replacing whatever was at
// that path (durably: ReplaceFileDurably); no link followed. When it cannot be written,
// logs on "update_manager", leaves no confirm file behind and returns false, so the
// download counts as unconfirmed.
bool WriteConfirmFile(const std::string& checksum, const std::string& extension, const std::string& filePath,
                      const std::string& sha256 = "");

// True when the file is the confirmed download of the release whose digests are
// `expected` ("md5", "sha256"; empty ones are not compared): a regular file, not empty,
// with the size and the modification time its confirm file records, and the digests
// it records equal to those expected (a download of an earlier release under the same
// name is not this one's). Otherwise the confirm file is removed (the file stays).
// Neither file is reached through a link; a confirm file above 4 KiB is not read. Logs
// unreadable confirm files and failed removals on "update_manager".
bool CheckConfirmFile(const std::string& filePath, const std::string& confirmPath, const Digests& expected = {});

// The checksum the confirm file of `filePath` records; "" when there is none. Never throws.
std::string ConfirmedChecksum(const boost::filesystem::path& filePath);

// The type of a download: the extension its confirm file records, or the file's own
// extension (dot included) when there is none. Never throws.
std::string EffectiveExtension(const boost::filesystem::path& filePath);

}  // namespace Korvane::UpdateManager
