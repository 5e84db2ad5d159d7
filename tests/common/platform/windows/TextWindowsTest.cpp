/*
 * Checks the two path conversions against tables: WidePath from UTF-8 to the wide form for system
 * calls, Utf8Path from the system's form back to UTF-8.
 */
#include "platform/windows/Text.h"

#include <gtest/gtest.h>

namespace {

using Korvane::Platform::Windows::Utf8Path;
using Korvane::Platform::Windows::WidePath;

TEST(TextWindowsTest, LongPathsTakeTheExtendedForm) {
    const std::string longName(250, 'a');
    const std::wstring wideLongName(250, L'a');
    const struct {
        std::string path;
        std::wstring expected;
    } cases[] = {
        {"C:\\short\\Zo\xc3\xab", L"C:\\short\\Zo\u00eb"},  // short paths stay as given
        {"C:/short/x", L"C:/short/x"},
        {"C:\\" + longName, L"\\\\?\\C:\\" + wideLongName},
        {"C:/" + longName + "/b", L"\\\\?\\C:\\" + wideLongName + L"\\b"},  // separators made plain
        {"C:\\x\\..\\" + longName, L"\\\\?\\C:\\" + wideLongName},          // ".." resolved first
        {"\\\\server\\share\\" + longName, L"\\\\?\\UNC\\server\\share\\" + wideLongName},
        {"\\\\?\\C:\\" + longName, L"\\\\?\\C:\\" + wideLongName},  // already extended
        {"C:\\bad\xff", L""},                                         // not UTF-8
        {"", L""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(WidePath(c.path), c.expected) << c.path;
    }
}

TEST(TextWindowsTest, SystemPathsComeBackWithoutTheExtendedForm) {
    const struct {
        std::wstring path;
        std::string expected;
    } cases[] = {
        {L"C:\\Users\\Zo\u00eb", "C:\\Users\\Zo\xc3\xab"},
        {L"\\\\?\\C:\\x", "C:\\x"},
        {L"\\\\?\\UNC\\server\\share\\x", "\\\\server\\share\\x"},
        {L"\\\\server\\share", "\\\\server\\share"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Utf8Path(c.path), c.expected) << c.expected;
    }
}

}  // namespace
