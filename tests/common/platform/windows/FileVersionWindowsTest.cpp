#include "Files.h"
#include "platform/FileVersion.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Every program of this build carries a version resource with the project's version.
TEST(FileVersionWindowsTest, ProgramsOfThisBuildCarryTheProjectVersion) {
    const auto version = Korvane::Platform::ReadFixedFileVersion(Korvane::Testing::ArgvRecorderPath());
    ASSERT_TRUE(version.has_value());
    const std::uint32_t major = PROJECT_VERSION_MAJOR, minor = PROJECT_VERSION_MINOR, patch = PROJECT_VERSION_PATCH;
    EXPECT_EQ(version->fileVersionMS, major << 16 | minor);
    EXPECT_EQ(version->fileVersionLS, patch << 16);
}

}  // namespace
