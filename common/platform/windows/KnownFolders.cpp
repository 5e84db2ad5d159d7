#include "platform/KnownFolders.h"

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
    if (FAILED(SHGetKnownFolderPath(FolderId(folder), 0, nullptr, &wide))) {
        CoTaskMemFree(wide);
        return KnownFolderOutcome::NotAvailable;
    }
    char buffer[MAX_PATH];
    BOOL usedDefault = FALSE;
    const int written = WideCharToMultiByte(CP_ACP, 0, wide, -1, buffer, MAX_PATH, nullptr, &usedDefault);
    CoTaskMemFree(wide);
    if (written == 0 || usedDefault) {
        errorCode = GetLastError();
        return KnownFolderOutcome::NotConvertible;
    }
    path = buffer;
    return KnownFolderOutcome::Found;
}

}  // namespace Korvane::Platform
