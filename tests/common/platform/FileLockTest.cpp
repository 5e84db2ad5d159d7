#include "ScratchFolder.h"
#include "platform/FileLock.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif

#include <cstdint>
#include <filesystem>
#include <optional>

namespace {

using Korvane::Platform::FileLock;
using Korvane::Testing::ScratchFolder;

std::int64_t CurrentProcessId() {
#ifdef _WIN32
    return GetCurrentProcessId();
#else
    return getpid();
#endif
}

// One holder at a time, each lock file on its own; a holder that goes lets it go. (Two
// objects in one process hold two open files, which exclude each other as two
// processes do.)
TEST(FileLockTest, OneHolderAtATimeUntilItGoes) {
    ScratchFolder folder;
    const std::string path = folder.File("updater-app.lock");
    std::optional<FileLock> first(std::in_place);
    EXPECT_EQ(first->TryTake(path), FileLock::Result::Taken);
    EXPECT_TRUE(first->Holds());

    FileLock second;
    EXPECT_EQ(second.TryTake(path), FileLock::Result::Held);
    EXPECT_FALSE(second.Holds());
    FileLock other;
    EXPECT_EQ(other.TryTake(folder.File("updater-tool.lock")), FileLock::Result::Taken);

    // The holder names itself for the one that found the lock taken.
    EXPECT_EQ(FileLock::Holder(path), CurrentProcessId());
    EXPECT_EQ(FileLock::Holder(folder.File("missing.lock")), std::nullopt);

    first.reset();
    EXPECT_EQ(second.TryTake(path), FileLock::Result::Taken);
    EXPECT_TRUE(std::filesystem::is_regular_file(path));
    EXPECT_EQ(FileLock::Holder(path), CurrentProcessId());
}

TEST(FileLockTest, APathThatIsNoFileCannotBeLocked) {
    ScratchFolder folder;
    std::filesystem::create_directory(folder.File("folder"));
    for (const std::string& path : {folder.File("folder"), folder.File("missing/updater-app.lock")}) {
        FileLock lock;
        EXPECT_EQ(lock.TryTake(path), FileLock::Result::Failed) << path;
        EXPECT_FALSE(lock.Holds());
    }
}

}  // namespace
