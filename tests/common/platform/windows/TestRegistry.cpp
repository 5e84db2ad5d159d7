/*
 * Writes text values under the test key of a chosen registry root and deletes that key's tree
 * under each root used when the object goes.
 */
#include "TestRegistry.h"

#include "platform/windows/RegistryRoots.h"
#include "platform/windows/Text.h"

#include <windows.h>

#include <gtest/gtest.h>

namespace Korvane::Testing {

using Platform::Windows::RootKey;

TestRegistry::~TestRegistry() {
    // Values that share a root name the same tree; later rounds find it gone, and the result is
    // ignored.
    for (const Platform::RegistryString& value : values_) {
        RegDeleteTreeW(RootKey(value.root), kKey);
    }
}

void TestRegistry::Put(Platform::RegistryRoot root, const std::wstring& subKey, const std::wstring& valueName,
                       const std::string& text) {
    // Noted before anything is written, so the destructor also cleans up after an assertion that
    // fails halfway.
    values_.push_back({root, std::wstring(kKey) + subKey, valueName, text});
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(RootKey(root), values_.back().subKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key,
                              nullptr),
              ERROR_SUCCESS);
    const std::wstring wide = Platform::Windows::Widen(text, CP_UTF8);
    const LSTATUS status = RegSetValueExW(key, valueName.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                                          static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(key);
    ASSERT_EQ(status, ERROR_SUCCESS);
}

}  // namespace Korvane::Testing
