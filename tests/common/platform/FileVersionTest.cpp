#include "Files.h"
#include "ScratchFolder.h"
#include "platform/FileVersion.h"

#include <gtest/gtest.h>

namespace {

using Korvane::Platform::ReadFixedFileVersion;

TEST(FileVersionTest, ReadsTheFileVersionOfThe32And64BitProgram) {
    for (const char* program : {VERSIONED_PROGRAM_64, VERSIONED_PROGRAM_32}) {
        const auto version = ReadFixedFileVersion(program);
        ASSERT_TRUE(version.has_value()) << program;
        EXPECT_EQ(version->fileVersionMS, (300u << 16) | 2u) << program;
        EXPECT_EQ(version->fileVersionLS, (3u << 16) | 4u) << program;
    }
}

// A copy of the versioned program cut off inside the version numbers.
std::string CutInsideTheVersion(const Korvane::Testing::ScratchFolder& folder) {
    const std::string content = Korvane::Testing::ReadFile(VERSIONED_PROGRAM_64);
    const std::string numbers("\x02\x00\x2c\x01\x04\x00\x03\x00", 8);  // 300.2 and 3.4, little-endian
    const std::size_t found = content.find(numbers);
    EXPECT_NE(found, std::string::npos);
    const std::string cut = folder.File("cut.exe");
    Korvane::Testing::WriteFile(cut, content.substr(0, found + 6));
    return cut;
}

TEST(FileVersionTest, NothingWithoutAReadableVersionResource) {
    Korvane::Testing::ScratchFolder folder;
    Korvane::Testing::WriteFile(folder.File("text.exe"), "MZ is not enough to make a program");
    Korvane::Testing::WriteFile(folder.File("empty.exe"), "");
    const std::string files[] = {UNVERSIONED_PROGRAM_64,
                                 UNVERSIONED_PROGRAM_32,
                                 folder.File("text.exe"),
                                 folder.File("empty.exe"),
                                 folder.File("missing.exe"),
                                 folder.Path().string(),
                                 CutInsideTheVersion(folder)};
    for (const std::string& file : files) {
        EXPECT_FALSE(ReadFixedFileVersion(file).has_value()) << file;
    }
}

}  // namespace
