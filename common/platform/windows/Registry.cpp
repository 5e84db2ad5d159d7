/*
 * Reads one string value from the Windows registry as UTF-8. The root is mapped to a predefined
 * key, the value's raw data is fetched into a fixed buffer and cut at its first zero, and only
 * then are its type and convertibility judged. A stored empty string is a result; a failed query,
 * another type or a failed conversion gives nothing.
 */
#include "platform/Registry.h"

#include "platform/windows/RegistryRoots.h"
#include "platform/windows/Text.h"

#include <windows.h>

namespace Korvane::Platform {

namespace Windows {

HKEY RootKey(RegistryRoot root) {
    switch (root) {
    case RegistryRoot::CurrentUser:
        return HKEY_CURRENT_USER;
    case RegistryRoot::LocalMachine:
        return HKEY_LOCAL_MACHINE;
    case RegistryRoot::ClassesRoot:
        return HKEY_CLASSES_ROOT;
    }
    return HKEY_CURRENT_USER;
}

}  // namespace Windows

namespace {

constexpr DWORD kValueBytes = 4096;

// The value's data and type, when the key opens and the query succeeds with `access`.
bool QueryValue(HKEY root, const std::wstring& subKey, const std::wstring& valueName, REGSAM access,
                std::wstring& data, DWORD& type) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, subKey.c_str(), 0, access, &key) != ERROR_SUCCESS) {
        return false;
    }
    // Room for 2048 UTF-16 units. A longer value makes the query fail with ERROR_MORE_DATA, so it
    // is refused, not truncated.
    wchar_t buffer[kValueBytes / sizeof(wchar_t)];
    DWORD size = kValueBytes;
    const LSTATUS status =
        RegQueryValueExW(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (status != ERROR_SUCCESS) {
        return false;
    }
    // The stored data need not end with a zero.
    data.assign(buffer, size / sizeof(wchar_t));
    // A stored "1.2" with its zero is 8 bytes, so 4 units, cut here to 3.
    const std::size_t end = data.find(L'\0');
    if (end != std::wstring::npos) {
        data.resize(end);
    }
    return true;
}

}  // namespace

std::optional<std::string> ReadRegistryString(RegistryRoot root, const std::wstring& subKey,
                                              const std::wstring& valueName) {
    std::wstring data;
    DWORD type = REG_NONE;
    // The 64-bit view comes first; a 32-bit process then falls back to its own view. A value of
    // the wrong type in the first view ends the search.
    if (!QueryValue(Windows::RootKey(root), subKey, valueName, KEY_READ | KEY_WOW64_64KEY, data, type) &&
        !QueryValue(Windows::RootKey(root), subKey, valueName, KEY_READ, data, type)) {
        return std::nullopt;
    }
    if (type != REG_SZ) {
        return std::nullopt;
    }
    std::string text = Windows::Narrow(data, CP_UTF8);
    // Narrow gives an empty string for failure too; only non-empty data tells the two apart.
    if (text.empty() && !data.empty()) {
        return std::nullopt;
    }
    return text;
}

void SetPosixRegistry(const std::vector<RegistryString>&) {}

}  // namespace Korvane::Platform
