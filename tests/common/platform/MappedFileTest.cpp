#include "Files.h"
#include "ScratchFolder.h"
#include "platform/MappedFile.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

using namespace Korvane::Platform;
using Korvane::Testing::ScratchFolder;
using Korvane::Testing::WriteFile;

std::string Mapped(const MappedFile& file) {
    return std::string(reinterpret_cast<const char*>(file.Data()), file.Size());
}

TEST(MappedFileTest, MapsRegularFilesOnly) {
    ScratchFolder folder;
    const std::string content(100000, 'm');
    WriteFile(folder.File("file"), content + "end");
    WriteFile(folder.File("empty"), "");
    std::filesystem::create_directory(folder.File("folder"));

    MappedFile file;
    ASSERT_TRUE(file.Open(folder.File("file")));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(Mapped(file), content + "end");

    // Another file replaces the first mapping; an empty one has no data.
    ASSERT_TRUE(file.Open(folder.File("empty")));
    EXPECT_TRUE(file.IsOpen());
    EXPECT_EQ(file.Data(), nullptr);
    EXPECT_EQ(file.Size(), 0u);

    EXPECT_FALSE(file.Open(folder.File("missing")));
    EXPECT_FALSE(file.IsOpen());
    EXPECT_FALSE(file.Open(folder.File("folder")));
    EXPECT_EQ(file.Size(), 0u);
}

TEST(MappedFileTest, UnmapsOnClose) {
    ScratchFolder folder;
    WriteFile(folder.File("file"), "content");
    MappedFile file;
    ASSERT_TRUE(file.Open(folder.File("file")));
    file.Close();
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(file.Data(), nullptr);
    // Nothing holds the file any more: it can be removed, also on Windows.
    EXPECT_TRUE(std::filesystem::remove(folder.File("file")));
}

}  // namespace
