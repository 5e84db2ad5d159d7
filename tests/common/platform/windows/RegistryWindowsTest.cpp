/*
 * Checks which registry values ReadRegistryString accepts, by type, by size and by ending. The
 * fixture writes raw bytes under a test key, the tests read them back through Read, and TearDown
 * deletes the whole key after each test.
 */
#include "TestRegistry.h"
#include "platform/Registry.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

using Korvane::Platform::ReadRegistryString;
using Korvane::Platform::RegistryRoot;
using Korvane::Testing::TestRegistry;

// Values of any type and size under HKEY_CURRENT_USER\Software\KorvaneTest\Raw.
class RegistryWindowsTest : public ::testing::Test {
protected:
    void TearDown() override { RegDeleteTreeW(HKEY_CURRENT_USER, TestRegistry::kKey); }

    // Stores exactly `size` bytes and adds no zero, so a test can write data that an ordinary text
    // write would not produce.
    void PutRaw(const std::wstring& name, DWORD type, const void* data, std::size_t size) {
        HKEY key = nullptr;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr),
                  ERROR_SUCCESS);
        const LSTATUS status =
            RegSetValueExW(key, name.c_str(), 0, type, static_cast<const BYTE*>(data), static_cast<DWORD>(size));
        RegCloseKey(key);
        ASSERT_EQ(status, ERROR_SUCCESS);
    }
    // A text value with its terminating zero, or without it.
    void PutText(const std::wstring& name, DWORD type, const std::wstring& text, bool withZero = true) {
        // c_str() ends in a zero that size() leaves out, so one more character may be read.
        // "C:\Apps" takes 16 bytes with it and 14 without.
        PutRaw(name, type, text.c_str(), (text.size() + (withZero ? 1 : 0)) * sizeof(wchar_t));
    }
    std::optional<std::string> Read(const std::wstring& name) {
        return ReadRegistryString(RegistryRoot::CurrentUser, subKey, name);
    }

    std::wstring subKey = std::wstring(TestRegistry::kKey) + L"\\Raw";
};

TEST_F(RegistryWindowsTest, OnlyStringValuesCount) {
    const DWORD number = 7;
    PutText(L"Expand", REG_EXPAND_SZ, L"%ProgramFiles%\\Product");
    // The length of 10 keeps the inner zeros, at which a plain literal would be cut. PutText adds
    // one more, the empty entry that ends the list.
    PutText(L"Multi", REG_MULTI_SZ, std::wstring(L"C:\\a\0C:\\b\0", 10));
    PutRaw(L"Number", REG_DWORD, &number, sizeof(number));
    // Three bytes that would read as a path: the type alone must rule them out.
    PutRaw(L"Binary", REG_BINARY, "C:\\", 3);
    for (const wchar_t* name : {L"Expand", L"Multi", L"Number", L"Binary"}) {
        EXPECT_FALSE(Read(name).has_value()) << static_cast<const void*>(name);
    }
}

TEST_F(RegistryWindowsTest, ValuesUpTo4096BytesAreRead) {
    const std::wstring longest(2047, L'x');  // with its zero: 4096 bytes
    PutText(L"Longest", REG_SZ, longest);
    // 2049 characters with the zero make 4098 bytes; the value is refused whole, not cut short.
    PutText(L"TooLong", REG_SZ, longest + L"x");
    // The registry does not enforce the terminating zero, so the last character must survive
    // without it.
    PutText(L"NoZero", REG_SZ, L"C:\\Apps", false);
    EXPECT_EQ(Read(L"Longest"), std::optional<std::string>(std::string(2047, 'x')));
    EXPECT_FALSE(Read(L"TooLong").has_value());
    EXPECT_EQ(Read(L"NoZero"), std::optional<std::string>("C:\\Apps"));
}

}  // namespace
