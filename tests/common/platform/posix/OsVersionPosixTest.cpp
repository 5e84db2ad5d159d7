/*
 * Checks version comparison against a set version of 6.1 with service pack 1. The first part that
 * differs decides: 6.0 with service pack 9 is met, since minor 0 is below 1.
 */
#include "platform/OsVersion.h"

#include <gtest/gtest.h>

namespace {

using namespace Korvane::Platform;

TEST(OsVersionPosixTest, ComparesMajorMinorServicePackInOrder) {
    SetReportedWindowsVersion({6, 1, 1});  // Windows 7 with service pack 1
    const struct {
        std::uint16_t major, minor, sp;
        bool atLeast;
    } cases[] = {{6, 1, 1, true}, {6, 1, 0, true}, {6, 1, 2, false}, {6, 0, 9, true}, {6, 2, 0, false},
                 {5, 9, 9, true}, {10, 0, 0, false}, {0, 0, 0, true}};
    for (const auto& c : cases) {
        EXPECT_EQ(OsVersionAtLeast(c.major, c.minor, c.sp), c.atLeast) << c.major << "." << c.minor << " sp" << c.sp;
    }
    // The set version outlives the test, so the default goes back for later ones.
    SetReportedWindowsVersion(kPosixReportedWindowsVersion);
}

}  // namespace
