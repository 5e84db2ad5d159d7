#include "install/Installer.h"

#include "InstallTestSupport.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace {

using namespace Korvane::UpdateManager;
using Korvane::Testing::ArchiveEntry;
using Korvane::Testing::DamageArchive;
using Korvane::Testing::LogCapture;
using Korvane::Testing::ReadFile;
using Korvane::Testing::TempFolder;
using Korvane::Testing::WriteArchive;
using Korvane::Testing::WriteFile;

namespace fs = boost::filesystem;

// An archive in an "updates" folder of its own.
class ExtractArchiveTest : public ::testing::Test {
protected:
    std::string Archive(const std::vector<ArchiveEntry>& entries) {
        WriteArchive(archive, entries);
        return archive;
    }

    TempFolder folder;
    std::string updates = (fs::create_directory(folder.Path() / "updates"), folder.File("updates"));
    std::string archive = updates + "/Pack.zip";
    LogCapture log;
    Installer installer;
    const std::vector<ArchiveEntry> tree = {
        {"readme.txt", "read me"}, {"bin/tool.dat", "tool"}, {"data/deep/values.txt", "1 2 3"}, {"empty/", ""}};
};

TEST_F(ExtractArchiveTest, UnpacksIntoTheArchivesFolderKeepingSubFolders) {
    EXPECT_TRUE(installer.ExtractArchive(Archive(tree)));
    EXPECT_EQ(ReadFile(updates + "/readme.txt"), "read me");
    EXPECT_EQ(ReadFile(updates + "/bin/tool.dat"), "tool");
    EXPECT_EQ(ReadFile(updates + "/data/deep/values.txt"), "1 2 3");
    EXPECT_TRUE(fs::is_directory(updates + "/empty"));
    EXPECT_TRUE(log.Messages("install", LOG_ERROR).empty());
}

TEST_F(ExtractArchiveTest, UnpacksBelowTheExtractionFolder) {
    installer.extraction_folder = folder.File("Program/App");  // made when missing
    EXPECT_TRUE(installer.ExtractArchive(Archive(tree)));
    EXPECT_EQ(ReadFile(folder.File("Program/App/readme.txt")), "read me");
    EXPECT_EQ(ReadFile(folder.File("Program/App/data/deep/values.txt")), "1 2 3");
    EXPECT_FALSE(fs::exists(updates + "/readme.txt"));
}

TEST_F(ExtractArchiveTest, EntriesLeadingOutsideAreRefusedAndLogged) {
    const std::string outside = folder.File("outside/evil3.txt");
    installer.extraction_folder = folder.File("dest");
    EXPECT_TRUE(installer.ExtractArchive(Archive({{"ok.txt", "fine"},
                                                  {"../evil1.txt", "escaped"},
                                                  {"sub/../../evil2.txt", "escaped"},
                                                  {outside, "escaped"}})));
    EXPECT_EQ(ReadFile(folder.File("dest/ok.txt")), "fine");
    // Nothing was written anywhere but below the destination.
    for (const std::string& escaped : {folder.File("evil1.txt"), folder.File("evil2.txt"), outside}) {
        EXPECT_FALSE(fs::exists(escaped)) << escaped;
    }
    for (fs::recursive_directory_iterator it(folder.Path()), end; it != end; ++it) {
        EXPECT_NE(it->path().filename().string().rfind("evil", 0), 0u) << it->path();
    }
    const auto errors = log.Messages("install", LOG_ERROR);
    ASSERT_EQ(errors.size(), 3u);
    const std::string names[] = {"../evil1.txt", "sub/../../evil2.txt", outside};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(errors[i].rfind("Skipped entry " + names[i] + " of " + archive + ": ", 0), 0u) << errors[i];
    }
}

TEST_F(ExtractArchiveTest, ArchivesThatCannotBeReadGiveFalse) {
    const struct {
        const char* what;
        std::function<void(const std::string& path)> make;
        const char* logged;
    } cases[] = {
        {"missing", [](const std::string&) {}, "Could not open archive "},
        {"damaged header",
         [](const std::string& path) {
             WriteArchive(path, {{"a.txt", "a"}, {"b/c.txt", "c"}});
             DamageArchive(path);
         },
         "Failed to extract "},
        {"folder entry leading outside",
         [](const std::string& path) { WriteArchive(path, {{"a.txt", "a"}, {"../up/", ""}}); }, "Failed to extract "},
    };
    for (const auto& c : cases) {
        TempFolder downloads;
        const std::string path = downloads.File("Pack.zip");
        c.make(path);
        Installer command;
        command.extraction_folder = downloads.File("dest");
        EXPECT_FALSE(command.ExtractArchive(path)) << c.what;
        const auto errors = log.Messages("install", LOG_ERROR);
        ASSERT_FALSE(errors.empty()) << c.what;
        EXPECT_EQ(errors.back().rfind(c.logged + path, 0), 0u) << errors.back();
        EXPECT_FALSE(fs::exists(downloads.File("up"))) << c.what;
        if (!fs::exists(path)) {
            EXPECT_FALSE(fs::exists(command.extraction_folder)) << "a missing archive touches no destination";
        }
    }
}

}  // namespace
