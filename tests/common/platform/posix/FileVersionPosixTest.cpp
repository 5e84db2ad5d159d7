#include "Files.h"
#include "platform/FileVersion.h"

#include <gtest/gtest.h>

namespace {

// A program of this system is no PE file, so it has no version resource.
TEST(FileVersionPosixTest, NothingForAProgramOfThisSystem) {
    EXPECT_FALSE(Korvane::Platform::ReadFixedFileVersion(Korvane::Testing::ArgvRecorderPath()).has_value());
}

}  // namespace
