/*
 * Runs Installer::InstallComponents on a fixed list of components and compares the overall
 * outcome, the outcome of each component, the log and the traces on disk. SetUp prepares files
 * whose digests match; a test then changes one thing, such as an exit code, a file or the list,
 * before starting the install. Components are handled in list order, and the first failure ends
 * the run and leaves the rest as NotRun. The program that is run is a recorder that writes down
 * its arguments, so Ran and Recorded tell whether and how it was started.
 */
#include "install/Installer.h"

#include "InstallTestSupport.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

namespace {

using namespace Korvane::UpdateManager;
using Korvane::Testing::DamageArchive;
using Korvane::Testing::LogCapture;
using Korvane::Testing::ReadFile;
using Korvane::Testing::RecorderFixture;
using Korvane::Testing::VerifiedDigests;
using Korvane::Testing::WriteArchive;

// A silent command with three downloaded components: an archive that unpacks into the
// extraction folder, a component already installed, and an installer program. The
// program records into a folder that only the archive creates, so its record exists
// only when it ran after the extraction.
class InstallComponentsTest : public RecorderFixture {
protected:
    void SetUp() override {
        // Must come first: it points ARGV_RECORD_FILE at the fixture's default record, which is
        // replaced two lines further down.
        RecorderFixture::SetUp();
        record = folder.File("app/logs/argv.txt");
        // The environment holds a copy of the path, so changing `record` alone would not reach the
        // program.
        setenv("ARGV_RECORD_FILE", record.c_str(), 1);
        WriteArchive(folder.File("base.zip"), {{"logs/readme.txt", "read me"}});
        installer.components = {Component("base.zip", ProductStatus::InstallerAvailable),
                                Component("installed.exe", ProductStatus::UpToDate),
                                Component("patch.exe", ProductStatus::InstallerAvailable)};
        InstallProgram("patch.exe");
        // Digests are taken once the files are in place. installed.exe is never created and so
        // gets none, which does not matter because an up-to-date component is not run.
        for (InstallerComponent& component : installer.components) {
            component.digests = VerifiedDigests(component.file.string());
        }
        installer.silent = true;
        installer.extra_argument = "/LOG";
        installer.extraction_folder = folder.File("app");
    }
    InstallerComponent Component(const std::string& name, ProductStatus state) {
        InstallerComponent component;
        // The ".invalid" domain is reserved and never resolves; the files are created locally
        // instead.
        component.url = "https://example.invalid/" + name;
        component.file = folder.File(name);
        component.state = state;
        return component;
    }

    LogCapture log;
    Installer installer;
};

TEST_F(InstallComponentsTest, ExtractsAndRunsInOrder) {
    // Any value other than -1.0 would do; it makes the reset at the end of the install visible.
    installer.install_progress = 10.0;
    const InstallReport report = installer.InstallComponents();
    EXPECT_EQ(report.outcome, InstallOutcome::Succeeded);
    EXPECT_EQ(installer.install_progress, -1.0);
    // An up-to-date component counts as NotRun and does not keep the whole install from
    // succeeding.
    EXPECT_EQ(report.components, (std::vector<InstallOutcome>{InstallOutcome::Succeeded, InstallOutcome::NotRun,
                                                              InstallOutcome::Succeeded}));
    EXPECT_EQ(ReadFile(folder.File("app/logs/readme.txt")), "read me");
    // The program's own path comes first, then the switches for a silent install, then the extra
    // argument.
    EXPECT_EQ(Recorded(), folder.File("patch.exe") + "\n/VERYSILENT\n/NORESTART\n/LOG\n");
    // The extra argument is used up by the install, so it cannot carry over into a later one.
    EXPECT_EQ(installer.extra_argument, "");
    EXPECT_EQ(log.Messages("install", LOG_INFO).front(), "Run " + folder.File("base.zip") + " /LOG");
}

TEST_F(InstallComponentsTest, AFailingInstallerStopsWithError) {
    // Makes the recorder exit with 1; TearDown clears the variable again.
    setenv("ARGV_EXIT_CODE", "1", 1);
    const InstallReport report = installer.InstallComponents();
    EXPECT_EQ(report.outcome, InstallOutcome::Failed);
    // The archive before it keeps its Succeeded: a later failure does not change earlier outcomes.
    EXPECT_EQ(report.components, (std::vector<InstallOutcome>{InstallOutcome::Succeeded, InstallOutcome::NotRun,
                                                              InstallOutcome::Failed}));
    EXPECT_EQ(log.Messages("install", LOG_ERROR).back(), "Error during install of " + folder.File("patch.exe"));
}

TEST_F(InstallComponentsTest, AMissingFileStopsAndNeedsAnUpdate) {
    // Placed second, after base.zip, so one component is done when the gap is met and two are
    // still to come. The new component has no digests, yet the result is FileMissing and not
    // Failed.
    installer.components.insert(installer.components.begin() + 1,
                                Component("missing.exe", ProductStatus::InstallerAvailable));
    const InstallReport report = installer.InstallComponents();
    EXPECT_EQ(report.outcome, InstallOutcome::FileMissing);
    EXPECT_EQ(report.components, (std::vector<InstallOutcome>{InstallOutcome::Succeeded, InstallOutcome::FileMissing,
                                                              InstallOutcome::NotRun, InstallOutcome::NotRun}));
    EXPECT_EQ(log.Messages("install", LOG_ERROR),
              std::vector<std::string>{"\"" + folder.File("missing.exe") + "\" does not exist"});
    EXPECT_FALSE(Ran());
}

TEST_F(InstallComponentsTest, ABrokenArchiveFailsItsComponent) {
    DamageArchive(folder.File("base.zip"));
    // Taken again after the damage, so that the digests match and the failure comes from
    // unpacking, not from the comparison of digests.
    installer.components[0].digests = VerifiedDigests(folder.File("base.zip"));
    const InstallReport report = installer.InstallComponents();
    EXPECT_EQ(report.outcome, InstallOutcome::Failed);
    EXPECT_EQ(report.components, (std::vector<InstallOutcome>{InstallOutcome::Failed, InstallOutcome::NotRun,
                                                              InstallOutcome::NotRun}));
    EXPECT_FALSE(Ran());
}

// A component changed since its verification is neither extracted nor run, and
// stops the install.
TEST_F(InstallComponentsTest, AComponentChangedSinceItsVerificationStopsTheInstall) {
    // Still a valid archive that would unpack without trouble, but SetUp took the digests from the
    // earlier content. The missing readme.txt below shows that the comparison comes before the
    // extraction.
    WriteArchive(folder.File("base.zip"), {{"logs/readme.txt", "something else"}});
    const InstallReport report = installer.InstallComponents();
    EXPECT_EQ(report.outcome, InstallOutcome::Failed);
    EXPECT_EQ(report.components, (std::vector<InstallOutcome>{InstallOutcome::Failed, InstallOutcome::NotRun,
                                                              InstallOutcome::NotRun}));
    EXPECT_FALSE(boost::filesystem::exists(folder.File("app/logs/readme.txt")));
    EXPECT_FALSE(Ran());
}

}  // namespace
