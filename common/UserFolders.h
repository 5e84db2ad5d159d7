#pragma once

#include <optional>
#include <string>

namespace Korvane {

// The updater's own per-user folder, below the user's local application data
// (Windows FOLDERID_LocalAppData; POSIX $XDG_STATE_HOME, else $HOME/.local/state),
// and the folders in it. Paths in UTF-8, without trailing separator.
struct UserFolders {
    std::string root;       // <local application data>/updater: the resources folder
    std::string downloads;  // root/downloads: installers, components, confirm files
    std::string state;      // root/state: what the engine keeps between runs
    std::string temp;       // root/temp: release notes pages
};

// Names the folders and creates every one of them owner-only (mode 0700 on POSIX; on
// Windows with the per-user location's access rights). Nothing when the local
// application data folder is unknown or a folder cannot be created or is not private
// (a link, another user's): then one error line is logged on `channel`. Never falls
// back to the current directory. Any thread.
std::optional<UserFolders> CreateUserFolders(const std::string& channel);

}  // namespace Korvane
