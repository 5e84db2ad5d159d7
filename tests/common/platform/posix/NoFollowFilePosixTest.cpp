/*
 * Checks on real files in a scratch folder that the file layer refuses links and special files,
 * that what it creates is open to the owner alone, and that a held program starts only while its
 * path still names the same file. The tests build each situation with plain system calls and then
 * look at both the layer's answer and what is left on disk.
 */
#include "Files.h"
#include "ProcessFixture.h"
#include "ScratchFolder.h"
#include "platform/NoFollowFile.h"
#include "platform/OwnerOnlyFolder.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace {

using namespace Korvane::Platform;
using Korvane::Testing::ProcessTest;
using Korvane::Testing::ReadFile;
using Korvane::Testing::ScratchFolder;
using Korvane::Testing::WriteFile;

// Permission bits without the file type. lstat looks at the entry itself and does not follow a
// link; if it fails, the zeroed struct gives mode 0.
unsigned Mode(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & 07777;
}

// Links in the last part of the path are never followed, whatever the access: a link
// to a user's file leaves it as it is, and a dangling link creates nothing.
TEST(NoFollowFilePosixTest, LinksAndSpecialFilesAreRefused) {
    ScratchFolder folder;
    const std::string userFile = folder.File("thesis.docx");
    WriteFile(userFile, "user data");
    std::filesystem::create_symlink(userFile, folder.File("to-user-file"));
    std::filesystem::create_symlink(folder.File("target"), folder.File("dangling"));
    // Opening a pipe for reading normally waits for a writer, and there is none here, so an open
    // that waits would hang the test.
    ASSERT_EQ(mkfifo(folder.File("pipe").c_str(), 0600), 0);
    for (const std::string name : {"to-user-file", "dangling", "pipe"}) {
        for (const FileAccess access : {FileAccess::Read, FileAccess::ReadWrite, FileAccess::CreateNew}) {
            NoFollowFile file;
            EXPECT_FALSE(file.Open(folder.File(name), access)) << name << " " << static_cast<int>(access);
        }
        EXPECT_EQ(EntryKindOf(folder.File(name)), EntryKind::Other) << name;
        EXPECT_FALSE(RegularFileFacts(folder.File(name)).has_value()) << name;
    }
    EXPECT_EQ(ReadFile(userFile), "user data");
    EXPECT_FALSE(std::filesystem::exists(folder.File("target")));
}

TEST(NoFollowFilePosixTest, NewFilesAreTheOwnersAlone) {
    ScratchFolder folder;
    NoFollowFile file;
    ASSERT_TRUE(file.Open(folder.File("new"), FileAccess::CreateNew));
    EXPECT_EQ(Mode(folder.File("new")), 0600u);
}

TEST(OwnerOnlyFolderPosixTest, FoldersBecomeOwnerOnlyAndLinksAreRefused) {
    ScratchFolder folder;
    // Neither level exists yet, so the parent has to be made too, and with the same mode.
    const std::string created = folder.File("state/updater");
    ASSERT_TRUE(CreateOwnerOnlyFolder(created));
    EXPECT_EQ(Mode(created), 0700u);
    EXPECT_EQ(Mode(folder.File("state")), 0700u);

    const std::string open = folder.File("open");
    std::filesystem::create_directory(open);
    // The umask can cut the mode that create_directory gives, so 0777 is set explicitly to have a
    // folder that really needs tightening.
    chmod(open.c_str(), 0777);
    ASSERT_TRUE(CreateOwnerOnlyFolder(open));
    EXPECT_EQ(Mode(open), 0700u);

    // The target was accepted just above, so the link alone can be the reason for the refusal.
    std::filesystem::create_symlink(open, folder.File("link"));
    EXPECT_FALSE(CreateOwnerOnlyFolder(folder.File("link")));
    EXPECT_FALSE(CreateOwnerOnlyFolder("relative/folder"));
    EXPECT_FALSE(std::filesystem::exists("relative"));
}

// The start is refused when the path no longer names the file that was opened.
TEST_F(ProcessTest, SpawnOfAHeldFileRefusesAReplacedPath) {
    const std::string program = Install("setup.exe");
    NoFollowFile held;
    ASSERT_TRUE(held.Open(program, FileAccess::Read));
    // The open file moves along with the rename, so held now belongs to verified.exe while the
    // next Install puts a different file at the old path.
    std::filesystem::rename(program, folder.File("verified.exe"));
    Install("setup.exe");
    EXPECT_EQ(SpawnAndWait(held, {"setup"}).outcome, SpawnOutcome::NotStarted);
    // Nothing recorded means that neither of the two files ran.
    EXPECT_EQ(Recorded(), "");
}

}  // namespace
