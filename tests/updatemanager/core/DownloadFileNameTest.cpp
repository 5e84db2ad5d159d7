#include "core/DownloadFileName.h"

#include <gtest/gtest.h>

namespace {

using Korvane::UpdateManager::DownloadFileName;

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

}  // namespace
