#include "platform/OsVersion.h"

#include <gtest/gtest.h>

namespace {

using namespace Korvane::Platform;

// Windows 10 (the test machine's Windows, or what POSIX builds report by default).
TEST(OsVersionTest, Windows10IsAtLeastTenZeroAndNothingNewer) {
    SetReportedWindowsVersion(kPosixReportedWindowsVersion);
    const struct {
        std::uint16_t major, minor, sp;
        bool atLeast;
    } cases[] = {{10, 0, 0, true}, {10, 1, 0, false}, {10, 0, 1, false}, {11, 0, 0, false},
                 {6, 3, 0, true},  {6, 1, 1, true},   {5, 1, 3, true},   {0, 0, 0, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(OsVersionAtLeast(c.major, c.minor, c.sp), c.atLeast) << c.major << "." << c.minor << " sp" << c.sp;
    }
}

TEST(OsVersionTest, SixtyFourBitProcessMeansSixtyFourBitSystem) {
    if (sizeof(void*) == 8) {
        EXPECT_TRUE(Is64BitOperatingSystem());
    }
}

}  // namespace
