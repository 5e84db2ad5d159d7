/*
 * Checks how an Installer turns a file, a kind and a silent flag into a started program, and how
 * it judges the result. The first group calls RunInstaller and RunUninstaller directly and
 * compares the arguments the helper recorded and the lines logged. The second group goes through
 * InstallProduct, which first looks for the file, checks it against its digests and decides
 * whether it is an archive to unpack or a program to run. The helper's exit code comes from
 * ARGV_EXIT_CODE. The record file keeps only the last run while the log keeps growing, so later
 * checks look at the log's last line.
 */
#include "install/Installer.h"

#include "InstallTestSupport.h"
#include "OpenSslTool.h"
#include "platform/SystemPrograms.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

namespace {

using namespace Korvane::UpdateManager;
using Korvane::Testing::DamageArchive;
using Korvane::Testing::LogCapture;
using Korvane::Testing::ReadFile;
using Korvane::Testing::RecorderFixture;
using Korvane::Testing::Sha256Sum;
using Korvane::Testing::VerifiedDigests;
using Korvane::Testing::WriteArchive;
using Korvane::Testing::WriteFile;

class RunInstallerTest : public RecorderFixture {
protected:
    LogCapture log;
    // Left as constructed, it runs files as the "inno" kind, which the tests that set no kind rely
    // on.
    Installer installer;
};

TEST_F(RunInstallerTest, SilentRunPassesTheQuotedPathAndBothSwitches) {
    const std::string program = InstallProgram("My Setup.exe");
    EXPECT_TRUE(installer.RunInstaller(program, true));
    // The child saw `"<path>" /VERYSILENT /NORESTART`: the path, space and all, is one argument.
    EXPECT_EQ(Recorded(), program + "\n/VERYSILENT\n/NORESTART\n");
    // The program starts in the caller's working directory, not in the folder it lies in.
    EXPECT_EQ(ReadFile(workdir), boost::filesystem::current_path().string() + "\n");
    EXPECT_EQ(log.Messages("install", LOG_INFO), std::vector<std::string>{"Open silent inno installer " + program});

    EXPECT_TRUE(installer.RunInstaller(program, false));
    EXPECT_EQ(Recorded(), program + "\n");
    EXPECT_EQ(log.Messages("install", LOG_INFO).back(), "Open inno installer " + program);
}

// Quotes already around the path are recognised. The program receives the bare path as its first
// argument, just as with an unquoted one.
TEST_F(RunInstallerTest, AQuotedPathIsNotQuotedAgain) {
    const std::string program = InstallProgram("My Setup.exe");
    EXPECT_TRUE(installer.RunInstaller("\"" + program + "\"", true));
    EXPECT_EQ(Recorded(), program + "\n/VERYSILENT\n/NORESTART\n");
}

// The extra argument is split like a command line and follows the silent switches: `/DIR="/opt/My
// App" /LOG` arrives as the two arguments `/DIR=/opt/My App` and `/LOG`, the quotes gone. It is
// emptied by the run, so the second run gets only the two switches.
TEST_F(RunInstallerTest, TheExtraArgumentMayCarrySeveralAndServesOneRun) {
    const std::string program = InstallProgram("setup.exe");
    installer.extra_argument = "/DIR=\"/opt/My App\" /LOG";
    EXPECT_TRUE(installer.RunInstaller(program, true));
    EXPECT_EQ(Recorded(), program + "\n/VERYSILENT\n/NORESTART\n/DIR=/opt/My App\n/LOG\n");
    EXPECT_EQ(installer.extra_argument, "");
    EXPECT_TRUE(installer.RunInstaller(program, true));
    EXPECT_EQ(Recorded(), program + "\n/VERYSILENT\n/NORESTART\n");

    installer.extra_argument = "/LOG";
    // This run never starts a program, and still uses up the extra argument.
    EXPECT_FALSE(installer.RunInstaller(folder.File("missing.exe"), true));
    EXPECT_EQ(installer.extra_argument, "");  // emptied whatever the outcome
}

TEST_F(RunInstallerTest, OnlyExitCodeZeroSucceeds) {
    const std::string program = InstallProgram("setup.exe");
    // The succeeding case has to stand first: it expects no error logged so far, and the capture
    // is not cleared between cases. For the last one, 3010 - 11 * 256 = 194 is what the parent
    // process sees.
    const struct {
        const char* code;
        bool succeeded;
        std::string logged;  // the exit code as this system reports it
    } cases[] = {
        {"0", true, ""},
        {"3", false, "3"},
        {"3010", false, "194"},  // "reboot required"; POSIX keeps the low 8 bits
    };
    for (const auto& c : cases) {
        setenv("ARGV_EXIT_CODE", c.code, 1);
        EXPECT_EQ(installer.RunInstaller(program, true), c.succeeded) << c.code;
        const auto errors = log.Messages("install", LOG_ERROR);
        if (c.succeeded) {
            EXPECT_TRUE(errors.empty());
        } else {
            ASSERT_FALSE(errors.empty());
            EXPECT_EQ(errors.back(), "The installer " + program + " ended with exit code " + c.logged);
        }
    }
}

// A missing file and a file that is there but holds plain text fail alike, with the message for a
// failed start and not the one for an exit code.
TEST_F(RunInstallerTest, AProgramThatCannotStartFails) {
    EXPECT_FALSE(installer.RunInstaller(folder.File("missing.exe"), true));
    WriteFile(folder.File("notaprogram.exe"), "just text");
    EXPECT_FALSE(installer.RunInstaller(folder.File("notaprogram.exe"), true));
    EXPECT_EQ(log.Messages("install", LOG_ERROR),
              (std::vector<std::string>{"Could not start installer " + folder.File("missing.exe"),
                                        "Could not start installer " + folder.File("notaprogram.exe")}));
}

// The path is the program: no extension is tried, so a "setup.exe" beside "setup"
// never runs in its place.
TEST_F(RunInstallerTest, APathWithoutExtensionIsRunAsItIs) {
    // At first only "setup.exe" exists, so a run of "setup" has to fail without leaving a record.
    // Once "setup" itself is there, the same call succeeds and records that exact path.
    InstallProgram("setup.exe");
    EXPECT_FALSE(installer.RunInstaller(folder.File("setup"), false));
    EXPECT_FALSE(Ran());
    InstallProgram("setup");
    EXPECT_TRUE(installer.RunInstaller(folder.File("setup"), false));
    EXPECT_EQ(Recorded(), folder.File("setup") + "\n");
}

// A link is not followed to a program: it is no installer.
TEST_F(RunInstallerTest, ALinkIsNotRun) {
    // The link leads to a program that would run, so the refusal can only come from the link
    // itself.
    const std::string program = InstallProgram("real.exe");
    boost::filesystem::create_symlink(program, folder.File("link.exe"));
    EXPECT_FALSE(installer.RunInstaller(folder.File("link.exe"), false));
    EXPECT_FALSE(Ran());
}

// Each kind of installer gets the switches that keep it from asking anything; run
// interactively an installer gets none, a package only its installer's "/i".
TEST_F(RunInstallerTest, EachKindRunsWithItsOwnArguments) {
    // One file serves every kind, which shows that the kind and not the ".msi" ending picks the
    // arguments. For Msi the started program is `msiexec`, and the package is its argument after
    // "/i"; for the others the file itself is started. The space in the name shows that the path
    // stays one argument in both places.
    const std::string package = InstallProgram("My Setup.msi");
    const std::string msiexec = InstallProgram("msiexec");
    Korvane::Platform::SetPackageInstallerProgram(msiexec);
    const struct {
        InstallerKind kind;
        std::string silentArguments;
        std::string silent;       // what the started program received, one argument a line
        std::string interactive;
    } cases[] = {
        {InstallerKind::Inno, "", package + "\n/VERYSILENT\n/NORESTART\n", package + "\n"},
        {InstallerKind::Nsis, "", package + "\n/S\n", package + "\n"},
        {InstallerKind::Msi, "", msiexec + "\n/i\n" + package + "\n/qn\n/norestart\n",
         msiexec + "\n/i\n" + package + "\n"},
        {InstallerKind::Custom, "--mode unattended --prefix=\"/opt/My App\"",
         package + "\n--mode\nunattended\n--prefix=/opt/My App\n", package + "\n"},
    };
    for (const auto& c : cases) {
        const std::string name = InstallerKindName(c.kind);
        installer.kind = c.kind;
        // Only the Custom kind has arguments of its own here. They are split like a command line,
        // so `--mode unattended --prefix="/opt/My App"` arrives as three arguments.
        installer.silent_arguments = c.silentArguments;
        EXPECT_TRUE(installer.RunInstaller(package, true)) << name;
        EXPECT_EQ(Recorded(), c.silent) << name;
        EXPECT_EQ(log.Messages("install", LOG_INFO).back(), "Open silent " + name + " installer " + package);

        // An interactive run leaves out the silent arguments, although they are still set, but
        // does pass the extra one: Msi gets "/i", the package and "/LOG". That run empties it, so
        // the next kind's silent run starts without it.
        installer.extra_argument = "/LOG";
        EXPECT_TRUE(installer.RunInstaller(package, false)) << name;
        EXPECT_EQ(Recorded(), c.interactive + "/LOG\n") << name;
        EXPECT_EQ(log.Messages("install", LOG_INFO).back(), "Open " + name + " installer " + package);
    }
    // The package installer's path is set through a free function and is no part of `installer`,
    // so it does not go away with the fixture's objects.
    Korvane::Platform::SetPackageInstallerProgram("");
}

// Where the system has no package installer (as on POSIX), a package does not run;
// nor does one that cannot be opened and held while its installer reads it.
TEST_F(RunInstallerTest, APackageNeedsThePackageInstallerAndItsFile) {
    installer.kind = InstallerKind::Msi;
    const std::string package = folder.File("Setup.msi");
    WriteFile(package, "a package");
    Korvane::Platform::SetPackageInstallerProgram("");
    // Whether the system has a package installer is asked at run time, so the message about its
    // absence is checked only where there is none.
    const bool hasOne = !Korvane::Platform::PackageInstallerProgram().empty();
    if (!hasOne) {
        EXPECT_FALSE(installer.RunInstaller(package, true));
        EXPECT_EQ(log.Messages("install", LOG_ERROR).back(),
                  "Could not start installer " + package + ": this system has no package installer");
    }
    Korvane::Platform::SetPackageInstallerProgram(InstallProgram("msiexec"));
    // Now the package installer is there and the package is not. The message has no remark about
    // the system, and the package installer is not started just to find the file missing.
    EXPECT_FALSE(installer.RunInstaller(folder.File("missing.msi"), true));
    EXPECT_EQ(log.Messages("install", LOG_ERROR).back(), "Could not start installer " + folder.File("missing.msi"));
    EXPECT_FALSE(Ran());
    Korvane::Platform::SetPackageInstallerProgram("");
}

// RunUninstaller is a free function and takes only the path and the silent flag, so no kind or
// extra argument of an Installer can reach it. It accepts a quoted path as well, and takes a
// non-zero exit code for a failure even though the program did run.
TEST_F(RunInstallerTest, UninstallerRunsWithoutExtraArgument) {
    const std::string program = InstallProgram("unins000.exe");
    EXPECT_TRUE(RunUninstaller(program, true));
    EXPECT_EQ(Recorded(), program + "\n/VERYSILENT\n/NORESTART\n");
    EXPECT_EQ(log.Messages("install", LOG_INFO), std::vector<std::string>{"Open silent uninstaller " + program});

    setenv("ARGV_EXIT_CODE", "1", 1);
    EXPECT_FALSE(RunUninstaller("\"" + program + "\"", false));
    EXPECT_EQ(Recorded(), program + "\n");
}

// Adds the state a command has when InstallProduct is called: a silent run, with a progress value
// left over that the call has to reset.
class InstallProductTest : public RunInstallerTest {
protected:
    void SetUp() override {
        RunInstallerTest::SetUp();
            installer.silent = true;
        // Differs from the -1.0 expected after the run, so a value that was never reset would
        // show.
        installer.install_progress = 50.0;
    }
};

TEST_F(InstallProductTest, RunsTheInstallerAndRecordsTheOutcome) {
    installer.installer_file = InstallProgram("Setup.exe");
    // Read after the program was copied, so the digests match what is about to run.
    installer.digests = VerifiedDigests(installer.installer_file.string());
    installer.extra_argument = "/LOG";
    EXPECT_EQ(installer.InstallProduct(), InstallOutcome::Succeeded);
    EXPECT_EQ(installer.install_progress, -1.0);
    EXPECT_EQ(Recorded(), installer.installer_file.string() + "\n/VERYSILENT\n/NORESTART\n/LOG\n");
    // The "Run" line comes before the "Open" line of RunInstaller and still names the extra
    // argument, which the run then empties.
    EXPECT_EQ(log.Messages("install", LOG_INFO).front(), "Run " + installer.installer_file.string() + " /LOG");

    // The file and its digests are unchanged, so only the exit code makes this second run fail;
    // "reboot required" does not count as success here.
    setenv("ARGV_EXIT_CODE", "3010", 1);
    EXPECT_EQ(installer.InstallProduct(), InstallOutcome::Failed);
}

// A verified package is handed to the package installer while it is held open as
// it was checked.
TEST_F(InstallProductTest, AVerifiedPackageRunsThroughThePackageInstaller) {
    const std::string msiexec = InstallProgram("msiexec");
    Korvane::Platform::SetPackageInstallerProgram(msiexec);
    installer.kind = InstallerKind::Msi;
    installer.installer_file = folder.File("Product 2.0.msi");
    WriteFile(installer.installer_file.string(), "a package");
    // The digests belong to the package, not to the package installer that is started with it.
    installer.digests = VerifiedDigests(installer.installer_file.string());
    EXPECT_EQ(installer.InstallProduct(), InstallOutcome::Succeeded);
    EXPECT_EQ(Recorded(), msiexec + "\n/i\n" + installer.installer_file.string() + "\n/qn\n/norestart\n");

    // On POSIX 1603 arrives as 1603 - 6 * 256 = 67, which is still not zero and so a failure.
    setenv("ARGV_EXIT_CODE", "1603", 1);
    EXPECT_EQ(installer.InstallProduct(), InstallOutcome::Failed);
    Korvane::Platform::SetPackageInstallerProgram("");
}

TEST_F(InstallProductTest, AMissingInstallerNeedsAnUpdate) {
    installer.installer_file = folder.File("Setup \"1\" & more.exe");
    EXPECT_EQ(installer.InstallProduct(), InstallOutcome::FileMissing);
    // Boost writes a path to a stream in quotes, with "&" as the escape character: each inner
    // quote becomes `&"` and each "&" becomes "&&". This is the only error logged, so the missing
    // file is reported before any checksum is asked for.
    EXPECT_EQ(log.Messages("install", LOG_ERROR),
              std::vector<std::string>{"\"" + folder.File("Setup &\"1&\" && more.exe") + "\" does not exist"});
    EXPECT_FALSE(Ran());
}

TEST_F(InstallProductTest, AnInstallerThatCannotBeReachedNeedsAnUpdate) {
    // A link to itself makes every lookup below it fail with an error instead of a plain "not
    // found"; both end as FileMissing.
    boost::filesystem::create_symlink(folder.File("loop"), folder.File("loop"));
    installer.installer_file = folder.File("loop/Setup.exe");
    EXPECT_EQ(installer.InstallProduct(), InstallOutcome::FileMissing);
    EXPECT_EQ(log.Messages("install", LOG_ERROR),
              std::vector<std::string>{"\"" + installer.installer_file.string() + "\" does not exist"});
}

// What runs is what was verified: the checksum is computed again right before the
// start, and an installer changed since (or one nothing can be checked against) does
// not run.
TEST_F(InstallProductTest, AnInstallerThatNoLongerMatchesItsChecksumDoesNotRun) {
    installer.installer_file = InstallProgram("Setup.exe");
    installer.digests = {{"md5", "0123456789abcdef0123456789abcdef"}};
    // The outcome is Failed and not FileMissing, since the file is there and only its content does
    // not match.
    EXPECT_EQ(installer.InstallProduct(), InstallOutcome::Failed);
    EXPECT_EQ(log.Messages("install", LOG_ERROR).back(),
              "The md5 checksum of " + installer.installer_file.string() + " is " +
                  VerifiedDigests(installer.installer_file.string()).at("md5") +
                  ", not the 0123456789abcdef0123456789abcdef verified; not used");

    installer.digests = {{"md5", ""}};
    EXPECT_EQ(installer.InstallProduct(), InstallOutcome::Failed);
    EXPECT_EQ(log.Messages("install", LOG_ERROR).back(),
              "No checksum to check " + installer.installer_file.string() + " against; not used");
    // One check covers both attempts: a run in either would have left a record.
    EXPECT_FALSE(Ran());
}

// With a SHA-256 among the digests the download was verified against, that is the
// one checked before the start: it refuses a file whose MD5 still matches, and an MD5
// that no longer matches is not read at all.
TEST_F(InstallProductTest, ASha256VerifiedInstallerIsCheckedByItsSha256) {
    installer.installer_file = InstallProgram("Setup.exe");
    const std::string md5 = VerifiedDigests(installer.installer_file.string()).at("md5");
    const std::string sha256 = Sha256Sum(installer.installer_file.string());
    const std::string other(64, '0');

    // Only the MD5 matches here, so a check that was content with any matching digest would let
    // the file run.
    installer.digests = {{"md5", md5}, {"sha256", other}};
    EXPECT_EQ(installer.InstallProduct(), InstallOutcome::Failed);
    EXPECT_EQ(log.Messages("install", LOG_ERROR).back(), "The sha256 checksum of " + installer.installer_file.string() +
                                                             " is " + sha256 + ", not the " + other +
                                                             " verified; not used");
    EXPECT_FALSE(Ran());

    // Now only the SHA-256 matches, and the run succeeds: the MD5 beside it has no say.
    installer.digests = {{"md5", "0123456789abcdef0123456789abcdef"}, {"sha256", sha256}};
    EXPECT_EQ(installer.InstallProduct(), InstallOutcome::Succeeded);
    EXPECT_EQ(Recorded(), installer.installer_file.string() + "\n/VERYSILENT\n/NORESTART\n");
}

// The confirm file's ".zip" outweighs the ".exe" in the name, so the file is unpacked and not
// started. `digests` is left unset, which makes the command take the recorded checksum. The
// recorded size of 1 is not the archive's real size and does not stop the install.
TEST_F(InstallProductTest, AConfirmFileNamingZipMakesAnyFileAnArchive) {
    installer.installer_file = folder.File("download.exe");
    WriteArchive(installer.installer_file.string(), {{"app/readme.txt", "read me"}});
    // Without a checksum of its own the command checks the one the confirm file records.
    WriteFile(installer.installer_file.string() + ".confirm",
              R"({"size": "1", "extension": ".zip", "checksum": ")" +
                  VerifiedDigests(installer.installer_file.string()).at("md5") + "\"}");
    EXPECT_EQ(installer.InstallProduct(), InstallOutcome::Succeeded);
    // The content lands beside the archive, and the entry's folder "app" is created on the way.
    EXPECT_EQ(ReadFile(folder.File("app/readme.txt")), "read me");
    EXPECT_FALSE(Ran());
}

// The ".zip" ending is compared with its case, so "TOOL.ZIP" is no archive. The file is a copy of
// the helper, which is why it can run.
TEST_F(InstallProductTest, AnUppercaseZipWithoutConfirmFileRunsAsAProgram) {
    installer.installer_file = InstallProgram("TOOL.ZIP");
    installer.digests = VerifiedDigests(installer.installer_file.string());
    EXPECT_EQ(installer.InstallProduct(), InstallOutcome::Succeeded);
    EXPECT_EQ(Recorded(), installer.installer_file.string() + "\n/VERYSILENT\n/NORESTART\n");
}

TEST_F(InstallProductTest, AnArchiveThatCannotBeReadEndsInError) {
    installer.installer_file = folder.File("Pack.zip");
    WriteArchive(installer.installer_file.string(), {{"a.txt", "a"}, {"b/c.txt", "c"}});
    DamageArchive(installer.installer_file.string());
    // Taken after the damage, so the checksum matches and the failure comes from reading the
    // archive.
    installer.digests = VerifiedDigests(installer.installer_file.string());
    EXPECT_EQ(installer.InstallProduct(), InstallOutcome::Failed);
}

}  // namespace
