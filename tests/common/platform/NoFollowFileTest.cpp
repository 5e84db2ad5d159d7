#include "Files.h"
#include "ScratchFolder.h"
#include "platform/NoFollowFile.h"
#include "platform/OwnerOnlyFolder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace Korvane::Platform;
using Korvane::Testing::ReadFile;
using Korvane::Testing::ScratchFolder;
using Korvane::Testing::WriteFile;

TEST(NoFollowFileTest, OpensWhatTheAccessAllows) {
    ScratchFolder folder;
    WriteFile(folder.File("file"), "content");
    std::filesystem::create_directory(folder.File("folder"));
    const struct {
        std::string name;
        FileAccess access;
        bool opens;
    } cases[] = {
        {"file", FileAccess::Read, true},       {"file", FileAccess::ReadWrite, true},
        {"file", FileAccess::CreateNew, false},  // never over an existing file
        {"missing", FileAccess::Read, false},   {"missing", FileAccess::ReadWrite, false},
        {"folder", FileAccess::Read, false},    {"folder", FileAccess::ReadWrite, false},
        {"folder", FileAccess::CreateNew, false},
    };
    for (const auto& c : cases) {
        NoFollowFile file;
        EXPECT_EQ(file.Open(folder.File(c.name), c.access), c.opens) << c.name << " " << static_cast<int>(c.access);
        EXPECT_EQ(file.IsOpen(), c.opens);
    }
    EXPECT_EQ(ReadFile(folder.File("file")), "content");
    EXPECT_FALSE(std::filesystem::exists(folder.File("missing")));
}

TEST(NoFollowFileTest, ReadsWritesSeeksAndTruncatesInPlace) {
    ScratchFolder folder;
    const std::string path = folder.File("data");
    NoFollowFile file;
    ASSERT_TRUE(file.Open(path, FileAccess::CreateNew));
    EXPECT_EQ(file.Path(), path);
    ASSERT_TRUE(file.Write("0123456789", 10));
    ASSERT_TRUE(file.Seek(4));
    ASSERT_TRUE(file.Write("ab", 2));
    ASSERT_TRUE(file.Truncate(8));
    ASSERT_TRUE(file.Seek(0));
    char buffer[16] = {};
    EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 8);
    EXPECT_EQ(std::string(buffer, 8), "0123ab67");
    EXPECT_EQ(file.Read(buffer, sizeof(buffer)), 0);
    const std::optional<FileFacts> facts = file.Facts();
    ASSERT_TRUE(facts.has_value());
    EXPECT_EQ(facts->size, 8u);
    EXPECT_TRUE(file.Close());
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(ReadFile(path), "0123ab67");
}

TEST(NoFollowFileTest, EntriesAndTheirFacts) {
    ScratchFolder folder;
    WriteFile(folder.File("file"), "12345");
    std::filesystem::create_directory(folder.File("folder"));
    EXPECT_EQ(EntryKindOf(folder.File("file")), EntryKind::RegularFile);
    EXPECT_EQ(EntryKindOf(folder.File("folder")), EntryKind::Other);
    EXPECT_EQ(EntryKindOf(folder.File("missing")), EntryKind::Missing);
    EXPECT_EQ(EntryKindOf(folder.File("missing/below")), EntryKind::Missing);
    EXPECT_FALSE(RegularFileFacts(folder.File("folder")).has_value());
    EXPECT_FALSE(RegularFileFacts(folder.File("missing")).has_value());

    const std::optional<FileFacts> before = RegularFileFacts(folder.File("file"));
    ASSERT_TRUE(before.has_value());
    EXPECT_EQ(before->size, 5u);
    // A rewrite of the same size shows in the modification time.
    std::filesystem::last_write_time(folder.File("file"),
                                     std::filesystem::last_write_time(folder.File("file")) - std::chrono::hours(1));
    const std::optional<FileFacts> after = RegularFileFacts(folder.File("file"));
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->size, 5u);
    EXPECT_NE(after->modified, before->modified);
    NoFollowFile open;
    ASSERT_TRUE(open.Open(folder.File("file"), FileAccess::Read));
    EXPECT_EQ(open.Facts()->modified, after->modified);
}

TEST(OwnerOnlyFolderTest, CreatesMissingFoldersAndRefusesFiles) {
    ScratchFolder folder;
    const std::string nested = (folder.Path() / "a" / "b" / "updater").string();
    EXPECT_TRUE(CreateOwnerOnlyFolder(nested));
    EXPECT_TRUE(std::filesystem::is_directory(nested));
    EXPECT_TRUE(CreateOwnerOnlyFolder(nested));  // an existing one is fine
    WriteFile(folder.File("file"), "x");
    EXPECT_FALSE(CreateOwnerOnlyFolder(folder.File("file")));
    EXPECT_FALSE(CreateOwnerOnlyFolder(""));
}

}  // namespace
