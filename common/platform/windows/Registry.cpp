#include "platform/Registry.h"

#include <windows.h>

namespace Korvane::Platform {

namespace {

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

// Reads the value and its type in one view; false when the key or value cannot be read.
bool QueryValue(RegistryRoot root, const std::wstring& subKey, const std::wstring& valueName, REGSAM access,
                DWORD& type, wchar_t (&buffer)[2048]) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(RootKey(root), subKey.c_str(), 0, access, &key) != ERROR_SUCCESS) {
        return false;
    }
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    const LONG result =
        RegQueryValueExW(key, valueName.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
    RegCloseKey(key);
    if (result != ERROR_SUCCESS) {
        return false;
    }
    buffer[size / sizeof(wchar_t)] = L'\0';
    return true;
}

}  // namespace

std::optional<std::string> ReadRegistryString(RegistryRoot root, const std::wstring& subKey,
                                              const std::wstring& valueName) {
    wchar_t buffer[2048] = {};  // 4096 bytes
    DWORD type = REG_NONE;
    if (!QueryValue(root, subKey, valueName, KEY_READ | KEY_WOW64_64KEY, type, buffer) &&
        !QueryValue(root, subKey, valueName, KEY_READ, type, buffer)) {
        return std::nullopt;
    }
    if (type != REG_SZ) {
        return std::nullopt;
    }
    char narrow[2048] = {};
    if (WideCharToMultiByte(CP_ACP, 0, buffer, -1, narrow, sizeof(narrow), nullptr, nullptr) == 0) {
        return std::nullopt;
    }
    return std::string(narrow);
}

}  // namespace Korvane::Platform
