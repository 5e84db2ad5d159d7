#include "Environment.h"
#include "platform/KnownFolders.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace Korvane::Platform;

std::string Folder(KnownFolder folder) {
    std::string path;
    unsigned long errorCode = 0;
    EXPECT_EQ(GetKnownFolder(folder, path, errorCode), KnownFolderOutcome::Found) << static_cast<int>(folder);
    return path;
}

TEST(KnownFoldersTest, EveryFolderIsAnAbsolutePath) {
    for (const KnownFolder folder : {KnownFolder::Downloads, KnownFolder::ProgramData, KnownFolder::Profile,
                                     KnownFolder::ProgramFilesX86, KnownFolder::ProgramFilesX64,
                                     KnownFolder::LocalAppData}) {
        const std::string path = Folder(folder);
        EXPECT_TRUE(std::filesystem::path(path).is_absolute()) << path;
    }
}

TEST(KnownFoldersTest, DownloadsLiesInTheProfile) {
    Korvane::Testing::ScopedVariable noDownloadsSetting("XDG_DOWNLOAD_DIR", std::nullopt);
    EXPECT_EQ(std::filesystem::path(Folder(KnownFolder::Downloads)),
              std::filesystem::path(Folder(KnownFolder::Profile)) / "Downloads");
}

}  // namespace
