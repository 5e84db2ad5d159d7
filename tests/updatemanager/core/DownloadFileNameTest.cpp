#include "core/DownloadFileName.h"

#include <gtest/gtest.h>

namespace {

using Korvane::UpdateManager::DownloadFileName;
using Korvane::UpdateManager::PermalinkExtension;

TEST(DownloadFileNameTest, NeverNamesAPathOutsideTheFolder) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://h/files/Setup.exe", "Setup.exe"},
        {"https://h/files/Setup.exe?token=a/b#frag", "Setup.exe"},
        {"https://h/get?file=../../x.exe", "get"},
        {"Setup.exe", "Setup.exe"},                     // no '/': the whole URL
        {"https://h/a\\..\\..\\evil.exe", "evil.exe"},
        {"https://h/dir/", "soft_sku"},
        {"https://h/..", "soft_sku"},
        {"https://h/.", "soft_sku"},
        {"https://h/. .", "soft_sku"},
        {"", "soft_sku"},
        {"https://h/my:file*.exe", "my_file_.exe"},
        {"https://h/My%20Setup.exe", "My%20Setup.exe"},
    };
    for (const auto& [url, name] : cases) {
        EXPECT_EQ(DownloadFileName(url, "soft_sku"), name) << url;
    }
    EXPECT_EQ(DownloadFileName("https://h/", "soft_a/../b"), "soft_a_.._b");
}

// Names that Windows would treat as devices, strip, or show reordered, and overlong
// ones, give way to the fallback.
TEST(DownloadFileNameTest, UnsafeNamesGetTheFallback) {
    const std::string long100(96, 'n');
    const std::pair<std::string, std::string> cases[] = {
        {"https://h/CON", "soft_sku"},
        {"https://h/nul.exe", "soft_sku"},
        {"https://h/Com1.msi", "soft_sku"},
        {"https://h/LPT9", "soft_sku"},
        {"https://h/aux .txt", "soft_sku"},
        {"https://h/COM10.exe", "COM10.exe"},
        {"https://h/CONSOLE.exe", "CONSOLE.exe"},
        {"https://h/Setup.exe.", "soft_sku"},
        {"https://h/Setup.exe ", "soft_sku"},
        {"https://h/Set\tup.exe", "soft_sku"},
        {std::string("https://h/Set") + '\x7f' + "up.exe", "soft_sku"},
        {"https://h/Setup\xc2\x85.exe", "soft_sku"},                   // U+0085
        {"https://h/Setup\xe2\x80\xae" "exe.scr", "soft_sku"},           // U+202E
        {"https://h/Setup\xe2\x81\xa6.exe", "soft_sku"},              // U+2066
        {"https://h/Setup\xff.exe", "soft_sku"},                        // not UTF-8
        {"https://h/" + long100 + ".exe", long100 + ".exe"},           // 100 characters
        {"https://h/" + long100 + "x.exe", "soft_sku"},                // 101
        {"https://h/\xc3\xa9" + std::string(95, 'e') + ".exe", "\xc3\xa9" + std::string(95, 'e') + ".exe"},
    };
    for (const auto& [url, name] : cases) {
        EXPECT_EQ(DownloadFileName(url, "soft_sku"), name) << url;
    }
}

// How a download is used comes from the last piece of the permalink's path alone.
TEST(DownloadFileNameTest, PermalinkExtensionIsThatOfItsLastPathPiece) {
    const std::pair<std::string, std::string> cases[] = {
        {"https://h/files/Setup.exe", ".exe"},
        {"https://h/files/base.zip", ".zip"},
        {"https://h/files/base.tar.gz", ".gz"},
        {"https://h/files/base.ZIP", ".ZIP"},
        {"https://h/get.php?file=x.zip", ".php"},
        {"https://h/files/Setup.exe#x.zip", ".exe"},
        {"https://h/files.zip/setup", ""},
        {"https://h/a\\b\\c.zip", ".zip"},
        {"https://updates.example.com", ""},
        {"https://updates.example.com?x.zip", ""},
        {"updates.example.com/files/c.zip", ".zip"},  // fetched as http
        {"updates.example.com", ""},
        {"https://h/files/", ""},
        {"https://h/..", ""},
        {"https://h/.profile", ".profile"},
        {"", ""},
    };
    for (const auto& [url, extension] : cases) {
        EXPECT_EQ(PermalinkExtension(url), extension) << url;
    }
}

}  // namespace
