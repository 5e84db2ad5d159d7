#include "Version.h"

#include "platform/OsVersion.h"

#include <gtest/gtest.h>

namespace {

using Korvane::UpdateManager::PackVersion;

constexpr std::uint64_t Pack(std::uint64_t a, std::uint64_t b, std::uint64_t c = 0, std::uint64_t d = 0) {
    return (a << 48) | (b << 32) | (c << 16) | d;
}

TEST(PackVersionTest, Table) {
    const std::pair<std::string, std::uint64_t> cases[] = {
        {"1.2", Pack(1, 2)},
        {"1.2.3.4", Pack(1, 2, 3, 4)},
        {"1.2.3.4.5", Pack(1, 2, 3, 4)},
        {"1.2.3.4.x", Pack(1, 2, 3, 4)},   // past the fourth: not examined
        {"65535.65535.65535.65535", ~std::uint64_t{0}},
        {"7", 0},
        {"", 0},
        {"not_installed", 0},
        {"unknown", 0},
        {"1..2", 0},
        {"1.2.", 0},
        {"1.x", 0},
        {"1.2 ", 0},
        {" 1.2", 0},
        {"65536.1", 0},
        {"+1.2", Pack(1, 2)},
        {"-1.0", Pack(65535, 0)},
        {"1.02", Pack(1, 2)},
        {"0.0", 0},
        {"16.1\xa5\x11" "61553.x", 0},  // the library's own conversion overflowed on this
        {"1.+-2", 0},
    };
    for (const auto& [text, packed] : cases) {
        EXPECT_EQ(PackVersion(text), packed) << "'" << text << "'";
    }
}

TEST(PackVersionTest, Ordering) {
    const std::pair<std::string, std::string> ascending[] = {
        {"1.9", "1.10"}, {"2.0.0.9", "2.0.0.10"}, {"0.0", "0.1"}, {"1.2.3", "1.2.3.1"}, {"9.9.9.9", "10.0"}};
    for (const auto& [lower, higher] : ascending) {
        EXPECT_LT(PackVersion(lower), PackVersion(higher)) << lower << " < " << higher;
    }
    EXPECT_EQ(PackVersion("1.2"), PackVersion("1.2.0.0"));
}

TEST(WindowsVersionTest, AsksThePlatform) {
    Korvane::Platform::SetReportedWindowsVersion({6, 1, 0});
    EXPECT_TRUE(Korvane::UpdateManager::IsWindowsVersionAtLeast(6, 1, 0));
    EXPECT_FALSE(Korvane::UpdateManager::IsWindowsVersionAtLeast(6, 1, 1));
    EXPECT_FALSE(Korvane::UpdateManager::IsWindowsVersionAtLeast(6, 2, 0));
    Korvane::Platform::SetReportedWindowsVersion(Korvane::Platform::kPosixReportedWindowsVersion);
}

}  // namespace
