#include "Environment.h"
#include "Files.h"
#include "LogRecorder.h"
#include "ScratchFolder.h"
#include "UserFolders.h"
#include "platform/KnownFolders.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace Korvane;
using Korvane::Testing::LogRecorder;
using Korvane::Testing::ScopedVariable;
using Korvane::Testing::ScratchFolder;

// POSIX takes the local application data folder from XDG_STATE_HOME; Windows asks the
// system, which ignores the variable.
class UserFoldersTest : public ::testing::Test {
protected:
    std::filesystem::path LocalAppData() const {
        std::string path;
        unsigned long errorCode = 0;
        EXPECT_EQ(Platform::GetKnownFolder(Platform::KnownFolder::LocalAppData, path, errorCode),
                  Platform::KnownFolderOutcome::Found);
        return path;
    }

    ScratchFolder scratch;
    ScopedVariable stateHome{"XDG_STATE_HOME", scratch.Path().string()};
    LogRecorder log;
};

TEST_F(UserFoldersTest, FoldersLieBelowTheLocalApplicationData) {
    const std::optional<UserFolders> folders = CreateUserFolders("update_manager");
    ASSERT_TRUE(folders.has_value());
    const std::filesystem::path root = LocalAppData() / "updater";
    EXPECT_EQ(folders->root, root.string());
    EXPECT_EQ(folders->downloads, (root / "downloads").string());
    EXPECT_EQ(folders->state, (root / "state").string());
    EXPECT_EQ(folders->temp, (root / "temp").string());
    for (const std::string& folder : {folders->root, folders->downloads, folders->state, folders->temp}) {
        EXPECT_TRUE(std::filesystem::is_directory(folder)) << folder;
    }
    EXPECT_TRUE(log.Lines().empty());
}

// Something planted where a folder belongs: no folders, one line, and nothing made in
// the current directory instead.
TEST_F(UserFoldersTest, AFolderThatCannotBeMadeGivesNone) {
    const std::optional<UserFolders> made = CreateUserFolders("update_manager");
    ASSERT_TRUE(made.has_value());
    std::filesystem::remove_all(made->downloads);
    Korvane::Testing::WriteFile(made->downloads, "planted");
    ScratchFolder cwd;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(cwd.Path());
    const std::optional<UserFolders> folders = CreateUserFolders("update_manager");
    std::filesystem::current_path(previous);
    std::filesystem::remove(made->downloads);

    EXPECT_FALSE(folders.has_value());
    const auto errors = log.Lines("update_manager", "error");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("Cannot create the private folder " + made->downloads), std::string::npos) << errors[0];
    EXPECT_TRUE(std::filesystem::is_empty(cwd.Path()));
}

}  // namespace
