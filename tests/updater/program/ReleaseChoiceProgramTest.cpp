// The updater program against trees that updater-publish wrote: which build a run
// installs when the tree rolls a candidate out, halts it, names channels or revokes
// versions, and a run that finds nothing newer than what is installed.
#include "ChildProcess.h"
#include "Environment.h"
#include "Files.h"
#include "PublishedProduct.h"
#include "ScratchFolder.h"
#include "ShellCommand.h"
#include "TestHttpServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace Korvane::Testing {
namespace {

constexpr std::chrono::seconds kRunLimit(30);

// A tree published with updater-publish (the recording helper as every version's
// installer), served from 127.0.0.1, and installs of the product "app", each with a
// home folder of its own (its state folder, install id and downloads below it).
class ReleaseChoiceProgramTest : public ::testing::Test {
protected:
    // updater-publish with `arguments` after the tree and SKU; publishing a version adds
    // its base URL and installer.
    void Publish(const std::vector<std::string>& arguments) {
        const CommandResult run = PublishIntoTree(UPDATER_PUBLISH_PATH, tree, server, installer, arguments);
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }

    // What one run of the updater did for the install whose home is `home`.
    struct Run {
        std::optional<int> exitCode;
        std::string downloaded;  // the version whose installer was fetched; "" for none
        bool installed = false;
        bool relaunched = false;
        std::string output;
    };
    Run Update(const std::string& home, const std::vector<std::string>& options = {}) {
        std::filesystem::create_directories(home);
        std::filesystem::remove(installerRecord);
        std::filesystem::remove(productRecord);
        const std::size_t asked = server.RequestsStartingWith("/files/").size();
        std::vector<std::string> arguments = {"--product-sku", "app", "--server", server.Url("")};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {"--", "/usr/bin/env", "ARGV_RECORD_FILE=" + productRecord,
                                           ArgvRecorderPath()});
        ChildProcess updater(UPDATER_PROGRAM_PATH, arguments, {{"HOME", home}, {"ARGV_RECORD_FILE", installerRecord}});
        Run run;
        run.exitCode = updater.Wait(kRunLimit);
        const std::vector<ReceivedRequest> files = server.RequestsStartingWith("/files/");
        for (std::size_t i = asked; i < files.size(); ++i) {
            // /files/soft/app/windows/VERSION/Setup.exe
            const std::string& target = files[i].target;
            const std::size_t end = target.rfind('/');
            run.downloaded = target.substr(target.rfind('/', end - 1) + 1, end - target.rfind('/', end - 1) - 1);
        }
        run.installed = std::filesystem::exists(installerRecord);
        run.relaunched = std::filesystem::exists(productRecord);
        run.output = updater.Output() + updater.Errors();
        return run;
    }

    // Expects the run to have installed `version` and started the product again.
    static void ExpectInstalled(const Run& run, const std::string& version) {
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.downloaded, version);
        EXPECT_TRUE(run.installed);
        EXPECT_TRUE(run.relaunched);
    }
    // Expects the run to have found nothing to install: it ends with 0, having
    // downloaded and run nothing, and starts the product again.
    static void ExpectUpToDate(const Run& run) {
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_EQ(run.downloaded, "");
        EXPECT_FALSE(run.installed);
        EXPECT_TRUE(run.relaunched);
    }

    std::string Home(const std::string& name) const { return folder.File("homes/" + name); }

    ScratchFolder folder;
    std::string tree = folder.File("tree");
    std::string installer = folder.File("Setup.exe");
    std::string installerRecord = folder.File("installer-arguments.txt");
    std::string productRecord = folder.File("product-arguments.txt");
    ScopedVariable stateFolder{"XDG_STATE_HOME", std::nullopt};
    ScopedVariable logSettings{"UPDATER_LOG", std::nullopt};
    ScopedVariable exitCode{"ARGV_EXIT_CODE", std::nullopt};
    TestHttpServer server;

    void SetUp() override { WriteFile(installer, ReadFile(ArgvRecorderPath())); }
};

// A rollout at 0 % leaves every install on the stable release; at 100 % every install
// takes the candidate.
TEST_F(ReleaseChoiceProgramTest, TheRolloutsShareDecides) {
    Publish({"--version", "1.0"});
    Publish({"--version", "1.1", "--rollout", "0:0"});
    ExpectInstalled(Update(Home("first")), "1.0");
    Publish({"--rollout", "0:10000"});
    ExpectInstalled(Update(Home("second")), "1.1");
}

// A halt keeps the candidate from installs that have not taken it; one that has keeps
// it, being up to date.
TEST_F(ReleaseChoiceProgramTest, AHaltLeavesEachInstallWhereItIs) {
    Publish({"--version", "1.0"});
    Publish({"--version", "1.1", "--rollout", "0:10000"});
    ExpectInstalled(Update(Home("early")), "1.1");
    Publish({"--halt"});
    ExpectUpToDate(Update(Home("early")));
    ExpectInstalled(Update(Home("late")), "1.0");
    // The product says what it has; a halt does not take it back.
    ExpectUpToDate(Update(Home("told"), {"--installed-version", "1.1"}));
}

TEST_F(ReleaseChoiceProgramTest, NothingNewerThanTheInstalledVersionIsInstalled) {
    Publish({"--version", "2.0"});
    ExpectUpToDate(Update(Home("same"), {"--installed-version", "2.0"}));
    ExpectUpToDate(Update(Home("newer"), {"--installed-version", "2.0.1"}));
    ExpectInstalled(Update(Home("older"), {"--installed-version", "1.9"}), "2.0");
}

// An install whose version is revoked is offered the stable release although it is
// older; the revoked version is offered to nobody.
TEST_F(ReleaseChoiceProgramTest, ARevokedVersionIsLeftForTheStableRelease) {
    Publish({"--version", "2.0"});
    Publish({"--version", "2.1", "--rollout", "0:10000"});
    ExpectInstalled(Update(Home("taken")), "2.1");
    Publish({"--revoke", "2.1"});
    ExpectInstalled(Update(Home("taken"), {"--installed-version", "2.1"}), "2.0");
    ExpectInstalled(Update(Home("fresh")), "2.0");
}

TEST_F(ReleaseChoiceProgramTest, TheAffinityNamesTheChannel) {
    Publish({"--version", "1.0"});
    Publish({"--version", "3.0", "--channel", "beta"});
    ExpectInstalled(Update(Home("beta"), {"--affinity", "beta"}), "3.0");
    ExpectInstalled(Update(Home("other"), {"--affinity", "gamma"}), "1.0");
    ExpectInstalled(Update(Home("none")), "1.0");
}

}  // namespace
}  // namespace Korvane::Testing
