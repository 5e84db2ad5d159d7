#include "Text.h"

#include <windows.h>

#include <string>

namespace Korvane::Platform {

// The system folder as the system reports it (normally %SystemRoot%\System32), not as
// an environment variable that anyone starting this process could have changed.
std::string SystemPackageInstallerProgram() {
    wchar_t folder[MAX_PATH];
    const UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        return std::string();
    }
    return Windows::Utf8Path(std::wstring(folder, length) + L"\\msiexec.exe");
}

}  // namespace Korvane::Platform
