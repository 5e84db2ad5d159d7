/*
 * Unpacks ZIP archives built on the spot and checks what reaches the destination. Most tests go
 * through Installer::ExtractArchive, which unpacks beside the archive unless extraction_folder is
 * set; one calls UnpackZip directly to give it a small limit, and the last goes through
 * InstallProduct. Success is judged by reading the files back, failure by the last error in the
 * "install" channel and by a destination that is unchanged. Folder entries are counted as well, so
 * that working folders left behind show up.
 */
#include "install/Installer.h"
#include "install/ZipExtraction.h"

#include "InstallTestSupport.h"

#include <boost/filesystem.hpp>
#include <boost/filesystem/fstream.hpp>
#include <gtest/gtest.h>

namespace {

using namespace Korvane::UpdateManager;
using Korvane::Testing::ArchiveEntry;
using Korvane::Testing::DamageArchive;
using Korvane::Testing::DamageEntryData;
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
    // The comma expression creates the folder and then yields its path. The members are
    // initialized in the order they are declared, so `folder` must stay above this line and
    // `archive` below it.
    std::string updates = (fs::create_directory(folder.Path() / "updates"), folder.File("updates"));
    std::string archive = updates + "/Pack.zip";
    LogCapture log;
    Installer installer;
    // A name ending in "/" makes WriteArchive add a folder entry, so "empty/" exists after
    // unpacking only if such entries are handled themselves.
    const std::vector<ArchiveEntry> tree = {
        {"readme.txt", "read me"}, {"bin/tool.dat", "tool"}, {"data/deep/values.txt", "1 2 3"}, {"empty/", ""}};
};

// extraction_folder stays unset here, which selects the archive's own folder.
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
    // With a folder given, nothing may appear beside the archive.
    EXPECT_FALSE(fs::exists(updates + "/readme.txt"));
}

// Whatever is wrong with one entry fails the whole archive, names the entry in the
// log, writes nothing outside and leaves the destination as it was.
TEST_F(ExtractArchiveTest, AnyBadEntryFailsTheArchiveAndLeavesTheDestinationAlone) {
    // An absolute path in a folder that is never created, so finding anything there means that an
    // entry's absolute name was used as it stood.
    const std::string outside = folder.File("outside/evil.txt");
    // In most archives a good entry precedes the bad one, so a failure comes after something could
    // already have been unpacked. "sub/../../evil.txt" goes down one level and up two, which ends
    // beside the destination although the name starts harmlessly.
    const struct {
        const char* what;
        std::function<void(const std::string& path)> make;
        std::string logged;
    } cases[] = {
        {"missing", [](const std::string&) {}, "Could not open archive "},
        {"not a ZIP", [](const std::string& path) { WriteFile(path, "MZ this is an installer, not an archive"); },
         "not a ZIP archive"},
        {"empty", [](const std::string& path) { WriteFile(path, ""); }, "not a ZIP archive"},
        {"leads outside", [](const std::string& path) { WriteArchive(path, {{"ok.txt", "fine"}, {"../evil.txt", "x"}}); },
         "entry ../evil.txt: name leads outside"},
        {"leads outside later", [](const std::string& path) { WriteArchive(path, {{"ok.txt", "fine"}, {"sub/../../evil.txt", "x"}}); },
         "entry sub/../../evil.txt: name leads outside"},
        {"absolute", [outside](const std::string& path) { WriteArchive(path, {{"ok.txt", "fine"}, {outside, "x"}}); },
         "entry " + outside + ": absolute or empty name"},
        {"device name", [](const std::string& path) { WriteArchive(path, {{"ok.txt", "fine"}, {"bin/NUL.txt", "x"}}); },
         "entry bin/NUL.txt: name piece \"NUL.txt\": device name"},
        {"folder leading outside", [](const std::string& path) { WriteArchive(path, {{"a.txt", "a"}, {"../up/", ""}}); },
         "entry ../up/: name leads outside"},
        {"damaged header",
         [](const std::string& path) {
             // Two entries, with the damage in the header of the first.
             WriteArchive(path, {{"a.txt", "a"}, {"b/c.txt", "c"}});
             DamageArchive(path);
         },
         "Failed to extract "},
        {"damaged data",
         [](const std::string& path) {
             // Only the second entry's data is damaged, so "a.txt" can be read in full before the
             // failure and must still not replace the old a.txt.
             WriteArchive(path, {{"a.txt", "first entry"}, {"b/c.txt", std::string(5000, 'c') + "end"}});
             DamageEntryData(path, "b/c.txt");
         },
         "entry b/c.txt: "},
        {"too many entries",
         [](const std::string& path) {
             std::vector<ArchiveEntry> many;
             // Runs to 10000 inclusive, which makes 10001 entries. "f/10000" is the first one over
             // the limit and so the one named in the error.
             for (int i = 0; i <= 10000; ++i) {
                 many.push_back({"f/" + std::to_string(i), ""});
             }
             WriteArchive(path, many);
         },
         "entry f/10000: more than 10000 entries"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case gets a folder of its own, so the counts below see only what this case left.
        TempFolder downloads;
        const std::string path = downloads.File("Pack.zip");
        c.make(path);
        const std::string dest = downloads.File("dest");
        fs::create_directories(dest + "/old");
        // Several of the archives hold an "a.txt" too, so a partly applied archive would show up
        // as changed content here.
        WriteFile(dest + "/a.txt", "as it was");
        WriteFile(dest + "/old/kept.txt", "kept");
        Installer command;
        command.extraction_folder = dest;
        EXPECT_FALSE(command.ExtractArchive(path));
        const auto errors = log.Messages("install", LOG_ERROR);
        ASSERT_FALSE(errors.empty());
        // The log keeps the errors of earlier cases, so only the last one is compared.
        EXPECT_NE(errors.back().find(c.logged), std::string::npos) << errors.back();
        // The destination as it was, and no unpacking folder left beside it.
        EXPECT_EQ(ReadFile(dest + "/a.txt"), "as it was");
        EXPECT_EQ(ReadFile(dest + "/old/kept.txt"), "kept");
        std::size_t inDest = 0;
        for (fs::recursive_directory_iterator it(dest), end; it != end; ++it) {
            ++inDest;
        }
        // a.txt, the folder old, and old/kept.txt.
        EXPECT_EQ(inDest, 3u);
        std::size_t inDownloads = 0;
        for (fs::directory_iterator it(downloads.Path()), end; it != end; ++it) {
            ++inDownloads;
        }
        // The archive and dest make 2. In the "missing" case no archive was written, which leaves
        // dest alone.
        EXPECT_EQ(inDownloads, fs::exists(path) ? 2u : 1u);
        EXPECT_FALSE(fs::exists(outside));
        // The places beside dest that the "../evil.txt", "sub/../../evil.txt" and "../up/" entries
        // would reach.
        EXPECT_FALSE(fs::exists(downloads.File("evil.txt")));
        EXPECT_FALSE(fs::exists(downloads.File("up")));
    }
}

// Replacing what the destination holds under the same names, keeping the rest.
TEST_F(ExtractArchiveTest, SuccessReplacesSameNamesAndKeepsTheRest) {
    // The destination already has a bin folder with a file the archive lacks. Folders must
    // therefore be merged: swapping bin as a whole would lose other.dat.
    installer.extraction_folder = folder.File("dest");
    fs::create_directories(folder.File("dest/bin"));
    WriteFile(folder.File("dest/readme.txt"), "old readme");
    WriteFile(folder.File("dest/bin/other.dat"), "other");
    EXPECT_TRUE(installer.ExtractArchive(Archive(tree)));
    EXPECT_EQ(ReadFile(folder.File("dest/readme.txt")), "read me");
    EXPECT_EQ(ReadFile(folder.File("dest/bin/tool.dat")), "tool");
    EXPECT_EQ(ReadFile(folder.File("dest/bin/other.dat")), "other");
    std::size_t besideDest = 0;
    for (fs::directory_iterator it(folder.Path()), end; it != end; ++it) {
        ++besideDest;
    }
    EXPECT_EQ(besideDest, 2u);  // updates and dest
}

// An entry that expands far beyond what its header says stops at the limit.
TEST_F(ExtractArchiveTest, ExpansionStopsAtTheLimit) {
    // 4 MiB of zero bytes pack into very little, so the size of the archive gives no hint of the 1
    // MiB limit being passed.
    WriteArchive(archive, {{"small.txt", "small"}, {"bomb.bin", std::string(4 << 20, '\0')}});
    TempFolder target;
    boost::filesystem::ifstream in(archive, std::ios::binary);
    // Called directly because ExtractArchive takes no limits.
    EXPECT_FALSE(UnpackZip(in, target.Path(), "bomb.zip", ZipLimits{100, 1 << 20}));
    EXPECT_NE(log.Messages("install", LOG_ERROR).back().find("entry bomb.bin: the archive expands to more than 1048576 bytes"),
              std::string::npos);
    // UnpackZip leaves the partly written file in its target, and its size shows when writing
    // stopped: at most 1048576 + 65536 = 1114112 bytes, so one 64 KiB step past the limit is
    // allowed, far below the full 4 MiB.
    EXPECT_LE(fs::file_size(target.Path() / "bomb.bin"), (1u << 20) + 65536);
}

// The installer's view: a fake ".zip" fails the install with "error".
TEST_F(ExtractArchiveTest, FakeZipFailsTheInstall) {
    WriteFile(archive, "MZ not an archive");
    installer.installer_file = archive;
    installer.extraction_folder = folder.File("dest");
    EXPECT_EQ(installer.InstallProduct(), InstallOutcome::Failed);
    // The destination did not exist before, and a failed install must not leave an empty one.
    EXPECT_FALSE(fs::exists(folder.File("dest")));
}

}  // namespace
