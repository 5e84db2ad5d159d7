#pragma once

#include <string>

namespace Korvane::Platform {

// The system folders the program asks for. On POSIX systems they map to:
// Profile = $HOME; Downloads = $XDG_DOWNLOAD_DIR, else $HOME/Downloads;
// ProgramData = /var/lib; ProgramFilesX86 and ProgramFilesX64 = /opt; LocalAppData
// (the user's own application data, never roaming) = $XDG_STATE_HOME when it is an
// absolute path, else $HOME/.local/state.
enum class KnownFolder { Downloads, ProgramData, Profile, ProgramFilesX86, ProgramFilesX64, LocalAppData };

enum class KnownFolderOutcome {
    Found,          // path holds the folder
    NotAvailable,   // the system cannot name the folder
    NotConvertible  // the folder exists but its path does not convert to UTF-8 (unpaired UTF-16 surrogates)
};

// Looks a known folder up. On Found, `path` is the folder in UTF-8 (on POSIX, the
// bytes the environment holds); otherwise `path` is unchanged.
// On NotConvertible, `errorCode` holds the system's last error code.
KnownFolderOutcome GetKnownFolder(KnownFolder folder, std::string& path, unsigned long& errorCode);

}  // namespace Korvane::Platform
