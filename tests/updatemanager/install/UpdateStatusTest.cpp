/*
 * Checks how ProductUpdate::Judge derives a product's status from its versions and from the files
 * on disk. Each test lays out downloads and confirm files in a temporary folder, judges the
 * installer from a chosen earlier status, and compares the new status, the byte count and the
 * files left behind. A running download is left as it is; otherwise the versions decide first, and
 * the disk counts only when an update is due. A silent installer with components is judged by the
 * components' files and not by the single installer file.
 */
#include "core/ProductUpdate.h"
#include "install/Installer.h"

#include "InstallTestSupport.h"
#include "platform/NoFollowFile.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace {

using namespace Korvane::UpdateManager;
using Korvane::Testing::LogCapture;
using Korvane::Testing::TempFolder;
using Korvane::Testing::WriteFile;

// An installer whose download target lies in a temporary Downloads folder.
class UpdateStatusTest : public ::testing::Test {
protected:
    UpdateStatusTest() { installer.installer_file = folder.File("Setup.exe"); }

    // Writes a download of `size` bytes and, given `recordedSize`, a confirm file
    // recording that size and the file's modification time.
    void Download(const std::string& path, std::size_t size, const char* recordedSize = nullptr) {
        WriteFile(path, std::string(size, 'x'));
        if (recordedSize != nullptr) {
            // Read back from the file just written, so the recorded time matches and only the size
            // given can make the confirm file wrong.
            const std::string modified = std::to_string(Korvane::Platform::RegularFileFacts(path)->modified);
            WriteFile(path + ".confirm",
                      std::string("{\"size\": \"") + recordedSize + "\", \"modified\": \"" + modified + "\"}");
        }
    }
    // Judges the fixture's installer in place. The byte count starts at an arbitrary value, so a
    // path through Judge that forgot to set it would show up in the tests that compare it.
    ProductStatus Evaluate(ProductStatus before, const std::string& installed = "1.0",
                           const std::string& latest = "2.0") {
        installer.status = before;
        installer.downloaded_bytes = 12345;
        ProductUpdate(installer).Judge(installed, latest);
        return installer.status;
    }
    // Fills in the record only. No file is written, so the component has nothing on disk until a
    // test calls Download for the same path.
    InstallerComponent Component(const std::string& name, ProductStatus state) {
        InstallerComponent component;
        component.url = "https://example.invalid/" + name;
        component.file = folder.File(name);
        component.state = state;
        return component;
    }

    TempFolder folder;
    LogCapture log;
    Installer installer;
    std::string setup = folder.File("Setup.exe");
};

// The 500 bytes without a confirm file matter only in the last two rows, where an update is due
// and they make it DownloadPaused. Each row starts from Error, which shows that an earlier error
// does not outlast a new judgement.
TEST_F(UpdateStatusTest, VersionsDecideFirst) {
    Download(setup, 500);  // a half-downloaded installer changes nothing here
    const struct {
        std::string installed, latest;
        ProductStatus status;
    } cases[] = {
        {"1.0", "1", ProductStatus::Unknown},  // one part only packs to 0
        {"1.0", "", ProductStatus::Unknown},
        {"2.0", "2.0", ProductStatus::UpToDate},
        {"2.1", "2.0", ProductStatus::UpToDate},
        {"0.0", "1.0", ProductStatus::DownloadPaused},
        {"not_installed", "1.0", ProductStatus::DownloadPaused},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Evaluate(ProductStatus::Error, c.installed, c.latest), c.status) << c.installed << " " << c.latest;
    }
}

// The 500 bytes on disk are not counted, and even a latest version that cannot be read leaves the
// status alone, so the running download is looked at before the versions.
TEST_F(UpdateStatusTest, ARunningDownloadIsNotJudgedFromDisk) {
    Download(setup, 500);
    EXPECT_EQ(Evaluate(ProductStatus::DownloadInProgress), ProductStatus::DownloadInProgress);
    EXPECT_EQ(installer.downloaded_bytes, 0u);
    EXPECT_EQ(Evaluate(ProductStatus::DownloadInProgress, "1.0", "x"), ProductStatus::DownloadInProgress);
}

TEST_F(UpdateStatusTest, SingleDownloadOnDisk) {
    // With 900 bytes on disk and "1000" recorded, the confirm file is deleted and the file counts
    // as a partial download of 900 bytes, even if it was InstallerAvailable before.
    // DownloadInterrupted stays for a partial file but gives way to a confirmed one. A confirmed
    // download reports 0 bytes.
    const struct {
        const char* what;
        std::size_t size;  // 0: no file
        const char* recorded;
        ProductStatus before, after;
        std::uint64_t bytes;
        bool confirmKept;
    } cases[] = {
        {"nothing", 0, nullptr, ProductStatus::DownloadPaused, ProductStatus::UpdateNeeded, 0, false},
        {"partial", 900, nullptr, ProductStatus::UpdateNeeded, ProductStatus::DownloadPaused, 900, false},
        {"partial, interrupted", 900, nullptr, ProductStatus::DownloadInterrupted, ProductStatus::DownloadInterrupted,
         900, false},
        {"confirmed", 900, "900", ProductStatus::UpdateNeeded, ProductStatus::InstallerAvailable, 0, true},
        {"confirmed, interrupted", 900, "900", ProductStatus::DownloadInterrupted, ProductStatus::InstallerAvailable, 0,
         true},
        {"wrong size", 900, "1000", ProductStatus::InstallerAvailable, ProductStatus::DownloadPaused, 900, false},
        {"wrong size, interrupted", 900, "1000", ProductStatus::DownloadInterrupted, ProductStatus::DownloadInterrupted,
         900, false},
    };
    for (const auto& c : cases) {
        // Both files can be left from the case before. Removing one that does not exist is no
        // error.
        boost::filesystem::remove(setup);
        boost::filesystem::remove(setup + ".confirm");
        if (c.size > 0) {
            Download(setup, c.size, c.recorded);
        }
        EXPECT_EQ(Evaluate(c.before), c.after) << c.what;
        EXPECT_EQ(installer.downloaded_bytes, c.bytes) << c.what;
        EXPECT_EQ(boost::filesystem::exists(setup + ".confirm"), c.confirmKept) << c.what;
    }
}

TEST_F(UpdateStatusTest, FileSystemErrorsCountAsNoFile) {
    // A symbolic link to itself: testing anything below it fails with a loop error.
    boost::filesystem::create_symlink(folder.File("loop"), folder.File("loop"));
    installer.installer_file = folder.File("loop/Setup.exe");
    EXPECT_EQ(Evaluate(ProductStatus::DownloadPaused), ProductStatus::UpdateNeeded);
    const auto warnings = log.Messages("download", LOG_WARNING);
    ASSERT_EQ(warnings.size(), 2u);  // the installer and its confirm file
    const std::string removal = "Cannot remove " + folder.File("loop/Setup.exe") + ", which is not a regular file: ";
    // `rfind` with position 0 tests for a prefix; the system's own error text follows it and is
    // not compared.
    EXPECT_EQ(warnings[0].rfind(removal, 0), 0u) << warnings[0];
    // Only the entry below the link was to be removed, so the link itself stays.
    EXPECT_TRUE(boost::filesystem::is_symlink(folder.File("loop")));
}

// What is not a regular file where a download belongs is removed, never followed, and
// counts as no download; a confirm file that is not one confirms nothing.
TEST_F(UpdateStatusTest, EntriesThatAreNoRegularFilesAreRemoved) {
    const std::string target = folder.File("user-file");
    WriteFile(target, "user data");
    const struct {
        const char* what;
        bool linkInstaller;  // else the confirm file is the link
        ProductStatus after;
    } cases[] = {
        {"installer is a link", true, ProductStatus::UpdateNeeded},
        {"confirm file is a link", false, ProductStatus::DownloadPaused},
    };
    for (const auto& c : cases) {
        boost::filesystem::remove(setup);
        boost::filesystem::remove(setup + ".confirm");
        if (c.linkInstaller) {
            // "user data" is 9 bytes long, the size recorded here. If the links were followed,
            // file and record would agree in size.
            WriteFile(target + ".confirm", "{\"size\": \"9\"}");
            boost::filesystem::create_symlink(target, setup);
            boost::filesystem::create_symlink(target + ".confirm", setup + ".confirm");
        } else {
            // A real file of 9 bytes stays a partial download, since the link in the confirm
            // file's place confirms nothing.
            Download(setup, 9);
            boost::filesystem::create_symlink(target, setup + ".confirm");
        }
        EXPECT_EQ(Evaluate(ProductStatus::UpdateNeeded), c.after) << c.what;
        EXPECT_FALSE(boost::filesystem::is_symlink(setup)) << c.what;
        EXPECT_FALSE(boost::filesystem::exists(setup + ".confirm")) << c.what;
        // Removing the entry takes away the link only; the file it points to keeps its content.
        EXPECT_EQ(Korvane::Testing::ReadFile(target), "user data") << c.what;
    }
}

TEST_F(UpdateStatusTest, ComponentsInStateToDownloadAreVerifiedTogether) {
    installer.silent = true;
    // "base.bin" is up to date and has no file on disk, which must not count as a missing
    // download.
    installer.components = {Component("base.bin", ProductStatus::UpToDate),
                            Component("a.bin", ProductStatus::UpdateNeeded),
                            Component("b.bin", ProductStatus::UpdateNeeded)};
    Download(folder.File("a.bin"), 100, "100");
    Download(folder.File("b.bin"), 200, "200");
    // Unconfirmed, so judging by this file would give DownloadPaused instead of
    // InstallerAvailable.
    Download(setup, 50);  // the single installer is not what counts in component mode

    EXPECT_EQ(Evaluate(ProductStatus::UpdateNeeded), ProductStatus::InstallerAvailable);
    EXPECT_EQ(installer.components[0].state, ProductStatus::UpToDate);
    EXPECT_EQ(installer.components[1].state, ProductStatus::InstallerAvailable);
    EXPECT_EQ(installer.components[2].state, ProductStatus::InstallerAvailable);

    // Looked at again (as every periodic step does), a confirmed download stays available.
    EXPECT_EQ(Evaluate(ProductStatus::InstallerAvailable), ProductStatus::InstallerAvailable);
    EXPECT_EQ(installer.components[1].state, ProductStatus::InstallerAvailable);
}

// The confirm files are compared only when each component still to be fetched has one. "b.bin" and
// "c.bin" have none, so the wrong record of "a.bin" is neither noticed nor removed. The bytes on
// disk still add up: 100 + 200 + 0 = 300.
TEST_F(UpdateStatusTest, OneMissingConfirmFileLeavesEveryComponentUnverified) {
    installer.silent = true;
    installer.components = {
        Component("base.bin", ProductStatus::UpToDate), Component("a.bin", ProductStatus::UpdateNeeded),
        Component("b.bin", ProductStatus::UpdateNeeded), Component("c.bin", ProductStatus::UpdateNeeded)};
    Download(folder.File("a.bin"), 100, "999");  // would not match, but is not compared
    Download(folder.File("b.bin"), 200);

    EXPECT_EQ(Evaluate(ProductStatus::UpdateNeeded), ProductStatus::DownloadPaused);
    EXPECT_EQ(installer.downloaded_bytes, 300u);
    EXPECT_TRUE(boost::filesystem::exists(folder.File("a.bin.confirm")));
    // Starts at 1 because component 0 is up to date and not part of the download.
    for (std::size_t i = 1; i < 4; ++i) {
        EXPECT_EQ(installer.components[i].state, ProductStatus::UpdateNeeded) << i;
    }
}

// Here both confirm files exist and are compared: 200 bytes against the "150" recorded for "b.bin"
// fails. Its confirm file is removed, and "a.bin" goes back to UpdateNeeded with it although its
// own record matches, since the components are accepted together or not at all.
TEST_F(UpdateStatusTest, ALostComponentIsFetchedAgain) {
    installer.silent = true;
    installer.components = {Component("base.bin", ProductStatus::UpToDate),
                            Component("a.bin", ProductStatus::InstallerAvailable),
                            Component("b.bin", ProductStatus::InstallerAvailable)};
    Download(folder.File("a.bin"), 100, "100");
    Download(folder.File("b.bin"), 200, "150");  // its confirm file does not match

    EXPECT_EQ(Evaluate(ProductStatus::InstallerAvailable), ProductStatus::DownloadPaused);
    EXPECT_EQ(installer.downloaded_bytes, 300u);
    EXPECT_FALSE(boost::filesystem::exists(folder.File("b.bin.confirm")));
    EXPECT_EQ(installer.components[1].state, ProductStatus::UpdateNeeded);
    EXPECT_EQ(installer.components[2].state, ProductStatus::UpdateNeeded);

    // With both files gone nothing is left to resume, so the status drops from DownloadPaused to
    // UpdateNeeded with 0 bytes.
    boost::filesystem::remove(folder.File("a.bin"));
    boost::filesystem::remove(folder.File("b.bin"));
    EXPECT_EQ(Evaluate(ProductStatus::DownloadPaused), ProductStatus::UpdateNeeded);
    EXPECT_EQ(installer.downloaded_bytes, 0u);
}

// Looking up "loop/a.bin" fails with a link loop. It adds no bytes and one warning, and does not
// keep the 200 bytes of "b.bin" from being counted.
TEST_F(UpdateStatusTest, AComponentThatCannotBeTestedIsPassedOver) {
    boost::filesystem::create_symlink(folder.File("loop"), folder.File("loop"));
    installer.silent = true;
    installer.components = {Component("base.bin", ProductStatus::UpToDate),
                            Component("loop/a.bin", ProductStatus::UpdateNeeded),
                            Component("b.bin", ProductStatus::UpdateNeeded)};
    Download(folder.File("b.bin"), 200);
    EXPECT_EQ(Evaluate(ProductStatus::UpdateNeeded), ProductStatus::DownloadPaused);
    EXPECT_EQ(installer.downloaded_bytes, 200u);
    EXPECT_EQ(log.Messages("download", LOG_WARNING).size(), 1u);
}

TEST_F(UpdateStatusTest, InitStoresTheTargetAndJudgeDerivesTheStatus) {
    Download(setup, 10, "10");
    // A count left from earlier, which has to be back at 0 once the confirmed download is judged.
    installer.downloaded_bytes = 77;
    // The target is stored first, because Judge finds the download and its confirm file through
    // it: 10 bytes against "10" recorded gives InstallerAvailable.
    installer.Init("https://example.invalid/Setup.exe", setup, folder.File("unins000.exe"), ProductKey{"SKU-1", "soft"});
    ProductUpdate(installer).Judge("1.0", "1.1");
    EXPECT_TRUE(installer.initialised);
    EXPECT_EQ(installer.key, (ProductKey{"SKU-1", "soft"}));
    EXPECT_EQ(installer.download_url, "https://example.invalid/Setup.exe");
    EXPECT_EQ(installer.installer_file, setup);
    EXPECT_EQ(installer.uninstaller_file, folder.File("unins000.exe"));
    EXPECT_EQ(installer.ConfirmPath(), setup + ".confirm");
    EXPECT_EQ(installer.status, ProductStatus::InstallerAvailable);
    EXPECT_EQ(installer.downloaded_bytes, 0u);
}

}  // namespace
