/*
 * Runs an InstallThread against copies of a recording helper program, so a test can see which
 * program was started, with which arguments, and what came back. A command goes in through
 * PushInstallCommand, the worker executes it on its own thread, and the test polls PopCompleted
 * until the command returns with its report. The helper's behaviour is set through environment
 * variables, so these are in place before the worker is first asked for. The last test drives
 * InstallQueue instead, which also tracks the products whose commands are out.
 */
#include "core/InstallQueue.h"
#include "install/InstallThread.h"

#include "InstallTestSupport.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>
#include <utility>

namespace {

using namespace Korvane::UpdateManager;
using Korvane::Testing::LogCapture;
using Korvane::Testing::RecorderFixture;
using Korvane::Testing::VerifiedDigests;
using Korvane::Testing::WaitUntil;
using Korvane::Testing::WriteFile;

// The install thread with recording programs to run. Each test sets the programs'
// environment before it first asks for the thread; the thread is gone after each test.
class InstallThreadTest : public RecorderFixture {
protected:
    // The worker goes first, since its destruction waits for a running program; only then does the
    // base clear the environment, so no worker thread reads it while it changes.
    void TearDown() override {
        thread.reset();
        RecorderFixture::TearDown();
    }

    // Creates the worker on the first call, which leaves a test room to call setenv before. After
    // `thread.reset()` another call would start a new worker.
    InstallThread& Thread() {
        if (!thread) {
            thread = std::make_unique<InstallThread>();
        }
        return *thread;
    }

    // The one file serves as installer and uninstaller, so the status alone decides how it is run.
    // The digests are taken here, so a file meant to run has to be in place before this call.
    static std::unique_ptr<Installer> Command(ProductStatus status, const std::string& file) {
        auto command = std::make_unique<Installer>();
        command->status = status;
        command->silent = true;
        command->installer_file = file;
        command->uninstaller_file = file;
        command->digests = VerifiedDigests(file);
        return command;
    }
    // The next finished command, waiting for it as long as a command may take here.
    CompletedInstall NextCompleted() {
        std::optional<CompletedInstall> completed;
        // A successful pop takes the command out of the thread, so the polling condition itself
        // has to keep the result.
        WaitUntil([this, &completed] { return (completed = Thread().PopCompleted()).has_value(); });
        if (!completed) {
            ADD_FAILURE() << "no command came back";
            // A command that is not null lets the caller's expectations dereference it and fail
            // normally instead of crashing the test program.
            return CompletedInstall{std::make_unique<Installer>(), InstallReport{}};
        }
        return std::move(*completed);
    }
    // Makes every recording program wait, once started, until Release().
    void HoldPrograms() { setenv("ARGV_WAIT_FILE", release.c_str(), 1); }
    void Release() { WriteFile(release, ""); }

    // Declared before `thread`, so it is listening before the worker starts and outlives it.
    LogCapture log;
    std::string release = folder.File("release");
    std::unique_ptr<InstallThread> thread;
};

TEST_F(InstallThreadTest, ExecutesCommandsInOrderAndHandsThemBack) {
    const std::string program = InstallProgram("Setup.exe");
    const std::string unins = InstallProgram("unins000.exe");
    const std::string missing = folder.File("missing.exe");
    InstallThread& thread = Thread();
    EXPECT_FALSE(thread.PushInstallCommand(nullptr));
    ASSERT_TRUE(thread.PushInstallCommand(Command(ProductStatus::InstallInProgress, program)));
    ASSERT_TRUE(thread.PushInstallCommand(Command(ProductStatus::UninstallInProgress, unins)));
    ASSERT_TRUE(thread.PushInstallCommand(Command(ProductStatus::InstallerAvailable, missing)));

    const CompletedInstall install = NextCompleted();
    EXPECT_EQ(install.command->installer_file, program);
    EXPECT_EQ(install.report.outcome, InstallOutcome::Succeeded);
    EXPECT_FALSE(install.report.uninstall);
    const CompletedInstall uninstall = NextCompleted();
    EXPECT_EQ(uninstall.command->uninstaller_file, unins);
    EXPECT_EQ(uninstall.report.outcome, InstallOutcome::Succeeded);
    EXPECT_TRUE(uninstall.report.uninstall);
    // The record holds only the last run. The third command starts no program, so the
    // uninstaller's arguments stay readable however far the worker has got.
    EXPECT_EQ(Recorded(), unins + "\n/VERYSILENT\n/NORESTART\n");
    const CompletedInstall idle = NextCompleted();
    EXPECT_EQ(idle.command->installer_file, missing);
    EXPECT_EQ(idle.report.outcome, InstallOutcome::NotRun);  // nothing to execute
    EXPECT_EQ(idle.command->status, ProductStatus::InstallerAvailable);
    // Three commands were accepted and three came back: the refused null command leaves no result
    // behind.
    EXPECT_FALSE(thread.PopCompleted().has_value());
    EXPECT_EQ(log.Messages("install", LOG_INFO).front(), "Start install thread");
}

// The worker tells of the failure in the report only; the command returns with the status it was
// pushed with.
TEST_F(InstallThreadTest, AFailedUninstallStaysInProgress) {
    setenv("ARGV_EXIT_CODE", "2", 1);
    ASSERT_TRUE(Thread().PushInstallCommand(Command(ProductStatus::UninstallInProgress, InstallProgram("unins000.exe"))));
    const CompletedInstall uninstall = NextCompleted();
    EXPECT_EQ(uninstall.report.outcome, InstallOutcome::Failed);
    EXPECT_TRUE(uninstall.report.uninstall);
    EXPECT_EQ(uninstall.command->status, ProductStatus::UninstallInProgress);
}

// "whole.exe" is never created, so success shows that the components run in its place. The
// component that is up to date is reported as NotRun, at its own index, without spoiling the
// overall outcome.
TEST_F(InstallThreadTest, ComponentCommandsInstallTheirComponents) {
    std::unique_ptr<Installer> command = Command(ProductStatus::InstallInProgress, folder.File("whole.exe"));
    // Braced initialisers are evaluated left to right, so "a.exe" is copied before its digests are
    // read.
    command->components = {
        {"https://example.invalid/a.exe", InstallProgram("a.exe"), ProductStatus::InstallerAvailable, "", "",
         VerifiedDigests(folder.File("a.exe"))},
        {"https://example.invalid/b.exe", folder.File("b.exe"), ProductStatus::UpToDate, "", "", {}}};
    ASSERT_TRUE(Thread().PushInstallCommand(std::move(command)));
    const CompletedInstall install = NextCompleted();
    EXPECT_EQ(install.report.outcome, InstallOutcome::Succeeded);
    EXPECT_EQ(install.report.components,
              (std::vector<InstallOutcome>{InstallOutcome::Succeeded, InstallOutcome::NotRun}));
    EXPECT_EQ(Recorded(), folder.File("a.exe") + "\n/VERYSILENT\n/NORESTART\n");
}

TEST_F(InstallThreadTest, AFullQueueRefusesUntilTheWorkerTakesOne) {
    HoldPrograms();
    const std::string program = InstallProgram("Setup.exe");
    InstallThread& thread = Thread();
    ASSERT_TRUE(thread.PushInstallCommand(Command(ProductStatus::InstallInProgress, program)));
    ASSERT_TRUE(WaitUntil([this] { return Ran(); }));  // the worker holds it: the queue is empty

    // With the worker blocked, these commands stay queued and fill the queue exactly; the running
    // command takes no place in it.
    for (std::size_t i = 0; i < InstallThread::kQueueCapacity; ++i) {
        ASSERT_TRUE(thread.PushInstallCommand(
            Command(ProductStatus::InstallerAvailable, folder.File("idle" + std::to_string(i) + ".exe"))));
    }
    const std::string refused = folder.File("refused.exe");
    EXPECT_FALSE(thread.PushInstallCommand(Command(ProductStatus::InstallerAvailable, refused)));
    EXPECT_EQ(log.Messages("install", LOG_ERROR),
              std::vector<std::string>{"Installer command for " + refused + " failed to be pushed in the queue."});

    Release();
    const CompletedInstall running = NextCompleted();
    EXPECT_EQ(running.command->installer_file, program);
    EXPECT_EQ(running.report.outcome, InstallOutcome::Succeeded);
    EXPECT_EQ(NextCompleted().command->installer_file, folder.File("idle0.exe"));
    // "idle0.exe" has come back, so the worker has taken at least one command from the queue and a
    // place is free.
    EXPECT_TRUE(thread.PushInstallCommand(Command(ProductStatus::InstallerAvailable, refused)));
}

TEST_F(InstallThreadTest, DestroyingWaitsForTheRunningCommandAndDropsTheQueue) {
    HoldPrograms();
    ASSERT_TRUE(Thread().PushInstallCommand(Command(ProductStatus::InstallInProgress, InstallProgram("Setup.exe"))));
    ASSERT_TRUE(Thread().PushInstallCommand(Command(ProductStatus::InstallInProgress, folder.File("missing.exe"))));
    ASSERT_TRUE(WaitUntil([this] { return Ran(); }));

    // The program ends only some time after the destruction has begun.
    std::atomic<bool> released{false};
    // The delay lets the destruction begin while the program still waits. The flag is set before
    // the release, so a destructor that waited for the program cannot return with the flag still
    // false.
    std::thread releaser([this, &released] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        released = true;
        Release();
    });
    thread.reset();
    EXPECT_TRUE(released.load());  // the destruction waited for the running program
    // The thread uses `released` by reference and must end before it goes out of scope; destroying
    // a joinable std::thread would also end the process.
    releaser.join();
    // The queued command never ran: its missing file would have been logged.
    EXPECT_TRUE(log.Messages("install", LOG_ERROR).empty());
}

// The update manager's queue holds a product from the push of its command until the
// command comes back, and no longer.
TEST_F(InstallThreadTest, TheQueueHoldsAProductWhileItsCommandIsOut) {
    const ProductKey key{"app", "soft"};
    std::unique_ptr<Installer> command = Command(ProductStatus::InstallerAvailable, folder.File("idle.exe"));
    command->key = key;
    InstallQueue queue;
    EXPECT_FALSE(queue.Holds(key));
    EXPECT_FALSE(queue.PopCompleted().has_value());
    ASSERT_TRUE(queue.Push(*command));
    EXPECT_TRUE(queue.Holds(key));
    // Both parts of the key count: the same first part with another second part is another
    // product.
    EXPECT_FALSE(queue.Holds(ProductKey{"app", "firmware"}));
    std::optional<CompletedInstall> back;
    ASSERT_TRUE(WaitUntil([&] { return (back = queue.PopCompleted()).has_value(); }));
    EXPECT_EQ(back->command->key, key);
    EXPECT_EQ(back->report.outcome, InstallOutcome::NotRun);
    EXPECT_FALSE(queue.Holds(key));
}

}  // namespace
