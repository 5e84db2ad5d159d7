/*
 * Looks up a Windows known folder and returns its path as UTF-8. The caller's path changes only on
 * Found, and the outcome tells a folder the system does not supply from one whose name cannot be
 * converted.
 */
#include "platform/KnownFolders.h"

#include "Text.h"

#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

namespace Korvane::Platform {

namespace {

const KNOWNFOLDERID& FolderId(KnownFolder folder) {
    switch (folder) {
    case KnownFolder::Downloads:
        return FOLDERID_Downloads;
    case KnownFolder::ProgramData:
        return FOLDERID_ProgramData;
    case KnownFolder::Profile:
        return FOLDERID_Profile;
    case KnownFolder::ProgramFilesX86:
        return FOLDERID_ProgramFilesX86;
    case KnownFolder::ProgramFilesX64:
        return FOLDERID_ProgramFilesX64;
    case KnownFolder::LocalAppData:
        return FOLDERID_LocalAppData;
    }
    return FOLDERID_Profile;
}

}  // namespace

KnownFolderOutcome GetKnownFolder(KnownFolder folder, std::string& path, unsigned long& errorCode) {
    PWSTR wide = nullptr;
    if (FAILED(SHGetKnownFolderPath(FolderId(folder), 0, nullptr, &wide)) || wide == nullptr || wide[0] == L'\0') {
        // The shell's buffer is to be freed after a failed call too; null is accepted.
        CoTaskMemFree(wide);
        return KnownFolderOutcome::NotAvailable;
    }
    const std::string utf8 = Windows::Utf8Path(wide);
    // Read before CoTaskMemFree can disturb it. It is set on success as well, so it has meaning
    // only with NotConvertible.
    errorCode = GetLastError();
    CoTaskMemFree(wide);
    if (utf8.empty()) {
        return KnownFolderOutcome::NotConvertible;
    }
    path = utf8;
    return KnownFolderOutcome::Found;
}

}  // namespace Korvane::Platform
