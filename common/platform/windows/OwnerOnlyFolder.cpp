#include "platform/OwnerOnlyFolder.h"

#include "Text.h"

#include <windows.h>

namespace Korvane::Platform {

namespace {

// Creates the folder when missing, parents first; it inherits the access rights of
// the folder it is made in.
bool MakeFolder(const std::wstring& path) {
    if (CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS) {
        return true;
    }
    const std::size_t separator = path.find_last_of(L"\\/");
    if (GetLastError() != ERROR_PATH_NOT_FOUND || separator == std::wstring::npos || separator == 0) {
        return false;
    }
    return MakeFolder(path.substr(0, separator)) &&
           (CreateDirectoryW(path.c_str(), nullptr) || GetLastError() == ERROR_ALREADY_EXISTS);
}

}  // namespace

bool CreateOwnerOnlyFolder(const std::string& path) {
    const std::wstring wide = Windows::WidePath(path);
    if (wide.empty() || !MakeFolder(wide)) {
        return false;
    }
    const DWORD attributes = GetFileAttributesW(wide.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
           (attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0;
}

}  // namespace Korvane::Platform
