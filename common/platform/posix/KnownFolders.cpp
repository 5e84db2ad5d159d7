/*
 * Answers each folder from a fixed path or from environment variables. The path is only put
 * together, not looked up on disk, so Found does not mean that the folder exists. `path` is
 * written only along with Found, and the error code is left as it was.
 */
#include "platform/KnownFolders.h"

#include <cstdlib>

namespace Korvane::Platform {

namespace {

// An empty variable counts as unset; otherwise an empty HOME would turn into "/Downloads" at the
// root.
const char* NonEmptyVariable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

}  // namespace

KnownFolderOutcome GetKnownFolder(KnownFolder folder, std::string& path, unsigned long& /*errorCode*/) {
    switch (folder) {
    case KnownFolder::ProgramData:
        path = "/var/lib";
        return KnownFolderOutcome::Found;
    case KnownFolder::ProgramFilesX86:
    case KnownFolder::ProgramFilesX64:
        path = "/opt";
        return KnownFolderOutcome::Found;
    case KnownFolder::Downloads:
        if (const char* downloads = NonEmptyVariable("XDG_DOWNLOAD_DIR")) {
            path = downloads;
            return KnownFolderOutcome::Found;
        }
        if (const char* home = NonEmptyVariable("HOME")) {
            path = std::string(home) + "/Downloads";
            return KnownFolderOutcome::Found;
        }
        return KnownFolderOutcome::NotAvailable;
    case KnownFolder::LocalAppData:
        // XDG base directories ignore relative values: they would name a
        // folder below whatever the current directory is.
        if (const char* state = NonEmptyVariable("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
            path = state;
            return KnownFolderOutcome::Found;
        }
        // A relative XDG_STATE_HOME ends up here as if it were unset: with HOME=/home/user the
        // answer is /home/user/.local/state.
        if (const char* home = NonEmptyVariable("HOME")) {
            path = std::string(home) + "/.local/state";
            return KnownFolderOutcome::Found;
        }
        return KnownFolderOutcome::NotAvailable;
    case KnownFolder::Profile:
        if (const char* home = NonEmptyVariable("HOME")) {
            path = home;
            return KnownFolderOutcome::Found;
        }
        return KnownFolderOutcome::NotAvailable;
    }
    // Reached only with a value outside the cases above, since each of them returns.
    return KnownFolderOutcome::NotAvailable;
}

}  // namespace Korvane::Platform
