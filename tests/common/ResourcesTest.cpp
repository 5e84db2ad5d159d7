#include "Environment.h"
#include "LogRecorder.h"
#include "Resources.h"

#include <boost/filesystem/path.hpp>
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace {

using Korvane::Platform::KnownFolder;

TEST(PathTextTest, Helpers) {
    const std::string sep(1, static_cast<char>(boost::filesystem::path::preferred_separator));
    const struct {
        std::string path, trimmed, parent, fileName, stripped;
    } cases[] = {
        {"a/b/c.txt", "a/b/c.txt", "a" + sep + "b", "c.txt", "a/b/c"},
        {"C:\\Dir\\Sub\\\\/", "C:\\Dir\\Sub", "C:" + sep + "Dir", "", "C:\\Dir\\Sub\\\\/"},
        {"file", "file", "", "file", "file"},
        {"//\\", "", "", "", "//\\"},
        {"", "", "", "", ""},
        {"dir.d\\name", "dir.d\\name", "dir.d", "name", "dir.d\\name"},
        {"arch.tar.gz", "arch.tar.gz", "", "arch.tar.gz", "arch.tar"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Korvane::TrimTrailingSeparators(c.path), c.trimmed) << c.path;
        EXPECT_EQ(Korvane::ParentFolder(c.path), c.parent) << c.path;
        EXPECT_EQ(Korvane::FileName(c.path), c.fileName) << c.path;
        EXPECT_EQ(Korvane::StripExtension(c.path), c.stripped) << c.path;
    }
}

using Korvane::Testing::ScopedVariable;

TEST(KnownFolderTest, PosixMapping) {
    ScopedVariable home("HOME", "/home/someone");
    std::string path = "unchanged";
    {
        ScopedVariable downloads("XDG_DOWNLOAD_DIR", std::nullopt);
        ASSERT_TRUE(Korvane::KnownFolderPath(KnownFolder::Downloads, path));
        EXPECT_EQ(path, "/home/someone/Downloads");
    }
    {
        ScopedVariable downloads("XDG_DOWNLOAD_DIR", "/data/dl");
        ASSERT_TRUE(Korvane::KnownFolderPath(KnownFolder::Downloads, path));
        EXPECT_EQ(path, "/data/dl");
    }
    const std::pair<KnownFolder, std::string> fixed[] = {{KnownFolder::Profile, "/home/someone"},
                                                          {KnownFolder::ProgramData, "/var/lib"},
                                                          {KnownFolder::ProgramFilesX86, "/opt"},
                                                          {KnownFolder::ProgramFilesX64, "/opt"}};
    for (const auto& [folder, expected] : fixed) {
        ASSERT_TRUE(Korvane::KnownFolderPath(folder, path));
        EXPECT_EQ(path, expected);
    }
    ScopedVariable noHome("HOME", std::nullopt);
    ScopedVariable noDownloads("XDG_DOWNLOAD_DIR", std::nullopt);
    path = "unchanged";
    EXPECT_FALSE(Korvane::KnownFolderPath(KnownFolder::Profile, path));
    EXPECT_FALSE(Korvane::KnownFolderPath(KnownFolder::Downloads, path));
    EXPECT_EQ(path, "unchanged");
}

TEST(ResourcesTest, ConstructionAndResourcesFolder) {
    Korvane::Resources::Destroy();
    Korvane::Testing::LogRecorder log;

    Korvane::Resources& resources = Korvane::Resources::Instance();
    EXPECT_EQ(resources.ProgramDataPath(), "/var/lib");
    EXPECT_EQ(resources.ProductName(), "common_test");  // this test program's file name
    ASSERT_GE(log.Lines().size(), 3u);
    EXPECT_NE(log.Lines()[0].find("[CONF] ProgramData Path : /var/lib"), std::string::npos);
    EXPECT_NE(log.Lines()[1].find("[CONF] GetDyLibFullPath filename:" + Korvane::GetDyLibFullPath()), std::string::npos);
    EXPECT_NE(log.Lines()[2].find("[CONF] productname:common_test"), std::string::npos);

    log.Clear();
    EXPECT_EQ(resources.GetResourcesFolder(), "");
    EXPECT_EQ(resources.GetResourcesFolder(), "");
    ASSERT_EQ(log.Lines().size(), 2u);
    EXPECT_NE(log.Lines()[1].find("| error  | Resources Folder not yet defined"), std::string::npos);
    resources.SetResourcesFolder("/srv/res/");
    EXPECT_EQ(resources.GetResourcesFolder(), "/srv/res/");
    EXPECT_EQ(log.Lines().size(), 2u);

    Korvane::Resources::Destroy();
}

}  // namespace
