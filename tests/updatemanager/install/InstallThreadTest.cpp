#include "install/InstallThread.h"

#include "InstallTestSupport.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <thread>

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
    void TearDown() override {
        InstallThread::Destroy();
        RecorderFixture::TearDown();
    }

    Installer Command(ProductStatus status, const std::string& file) {
        Installer command;
        command.status = status;
        command.silent = true;
        command.installer_file = file;
        command.uninstaller_file = file;
        command.digests = VerifiedDigests(file);
        return command;
    }
    // The next finished command, waiting for it as long as a command may take here.
    static Installer* NextCompleted() {
        Installer* completed = nullptr;
        WaitUntil([&completed] { return (completed = InstallThread::Instance().PopCompleted()) != nullptr; });
        return completed;
    }
    // Makes every recording program wait, once started, until Release().
    void HoldPrograms() { setenv("ARGV_WAIT_FILE", release.c_str(), 1); }
    void Release() { WriteFile(release, ""); }

    LogCapture log;
    std::string release = folder.File("release");
};

TEST_F(InstallThreadTest, ExecutesCommandsInOrderAndHandsThemBack) {
    const std::string program = InstallProgram("Setup.exe");
    const std::string unins = InstallProgram("unins000.exe");
    Installer install = Command(ProductStatus::InstallInProgress, program);
    Installer uninstall = Command(ProductStatus::UninstallInProgress, unins);
    Installer idle = Command(ProductStatus::InstallerAvailable, folder.File("missing.exe"));
    InstallThread& thread = InstallThread::Instance();
    EXPECT_FALSE(thread.PushInstallCommand(nullptr));
    ASSERT_TRUE(thread.PushInstallCommand(&install));
    ASSERT_TRUE(thread.PushInstallCommand(&uninstall));
    ASSERT_TRUE(thread.PushInstallCommand(&idle));

    EXPECT_EQ(NextCompleted(), &install);
    EXPECT_EQ(install.status, ProductStatus::InstallComplete);
    EXPECT_EQ(NextCompleted(), &uninstall);
    EXPECT_EQ(uninstall.status, ProductStatus::UninstallComplete);
    EXPECT_EQ(Recorded(), unins + "\n/VERYSILENT\n/NORESTART\n");
    EXPECT_EQ(NextCompleted(), &idle);
    EXPECT_EQ(idle.status, ProductStatus::InstallerAvailable);  // nothing to execute
    EXPECT_EQ(thread.PopCompleted(), nullptr);
    EXPECT_EQ(log.Messages("install", LOG_INFO).front(), "Start install thread");
}

TEST_F(InstallThreadTest, AFailedUninstallStaysInProgress) {
    setenv("ARGV_EXIT_CODE", "2", 1);
    Installer uninstall = Command(ProductStatus::UninstallInProgress, InstallProgram("unins000.exe"));
    ASSERT_TRUE(InstallThread::Instance().PushInstallCommand(&uninstall));
    EXPECT_EQ(NextCompleted(), &uninstall);
    EXPECT_EQ(uninstall.status, ProductStatus::UninstallInProgress);
}

TEST_F(InstallThreadTest, ComponentCommandsInstallTheirComponents) {
    Installer install = Command(ProductStatus::InstallInProgress, folder.File("whole.exe"));
    install.components = {
        {"https://example.invalid/a.exe", InstallProgram("a.exe"), ProductStatus::InstallerAvailable, "", "",
         VerifiedDigests(folder.File("a.exe"))},
        {"https://example.invalid/b.exe", folder.File("b.exe"), ProductStatus::UpToDate, "", "", {}}};
    ASSERT_TRUE(InstallThread::Instance().PushInstallCommand(&install));
    EXPECT_EQ(NextCompleted(), &install);
    EXPECT_EQ(install.status, ProductStatus::InstallComplete);
    EXPECT_EQ(install.components[0].state, ProductStatus::InstallComplete);
    EXPECT_EQ(Recorded(), folder.File("a.exe") + "\n/VERYSILENT\n/NORESTART\n");
}

TEST_F(InstallThreadTest, AFullQueueRefusesUntilTheWorkerTakesOne) {
    HoldPrograms();
    Installer running = Command(ProductStatus::InstallInProgress, InstallProgram("Setup.exe"));
    InstallThread& thread = InstallThread::Instance();
    ASSERT_TRUE(thread.PushInstallCommand(&running));
    ASSERT_TRUE(WaitUntil([this] { return Ran(); }));  // the worker holds it: the queue is empty

    std::vector<Installer> waiting;
    for (int i = 0; i < 128; ++i) {
        waiting.push_back(Command(ProductStatus::InstallerAvailable, folder.File("idle" + std::to_string(i) + ".exe")));
    }
    for (Installer& command : waiting) {
        ASSERT_TRUE(thread.PushInstallCommand(&command));
    }
    Installer refused = Command(ProductStatus::InstallerAvailable, folder.File("refused.exe"));
    EXPECT_FALSE(thread.PushInstallCommand(&refused));
    EXPECT_EQ(log.Messages("install", LOG_ERROR),
              std::vector<std::string>{"Installer command for " + folder.File("refused.exe") +
                                       " failed to be pushed in the queue."});

    Release();
    EXPECT_EQ(NextCompleted(), &running);
    EXPECT_EQ(running.status, ProductStatus::InstallComplete);
    EXPECT_EQ(NextCompleted(), &waiting[0]);
    EXPECT_TRUE(thread.PushInstallCommand(&refused));
}

TEST_F(InstallThreadTest, DestroyingWaitsForTheRunningCommandAndDropsTheQueue) {
    HoldPrograms();
    Installer running = Command(ProductStatus::InstallInProgress, InstallProgram("Setup.exe"));
    Installer queued = Command(ProductStatus::InstallInProgress, folder.File("missing.exe"));
    ASSERT_TRUE(InstallThread::Instance().PushInstallCommand(&running));
    ASSERT_TRUE(InstallThread::Instance().PushInstallCommand(&queued));
    ASSERT_TRUE(WaitUntil([this] { return Ran(); }));

    // The program ends only some time after the destruction has begun.
    std::thread releaser([this] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        Release();
    });
    InstallThread::Destroy();
    EXPECT_EQ(running.status, ProductStatus::InstallComplete);
    releaser.join();
    EXPECT_EQ(queued.status, ProductStatus::InstallInProgress);  // never executed
    EXPECT_TRUE(log.Messages("install", LOG_ERROR).empty());
    EXPECT_FALSE(InstallThread::Exists());
}

TEST(SpscRingTest, CarriesEveryValueInOrderBetweenTwoThreads) {
    SpscRing<int, 129> ring;
    EXPECT_EQ(ring.kCapacity, 128u);
    int value = 0;
    EXPECT_FALSE(ring.Pop(value));
    constexpr int kCount = 100000;
    std::thread producer([&ring] {
        for (int i = 1; i <= kCount; ++i) {
            while (!ring.Push(i)) {
                std::this_thread::yield();
            }
        }
    });
    int expected = 1;
    while (expected <= kCount) {
        if (ring.Pop(value)) {
            ASSERT_EQ(value, expected);
            ++expected;
        } else {
            std::this_thread::yield();
        }
    }
    producer.join();
    EXPECT_FALSE(ring.Pop(value));
}

TEST(SpscRingTest, HoldsOneLessThanItsSlots) {
    SpscRing<int, 4> ring;
    EXPECT_TRUE(ring.Push(1));
    EXPECT_TRUE(ring.Push(2));
    EXPECT_TRUE(ring.Push(3));
    EXPECT_FALSE(ring.Push(4));
    int value = 0;
    for (int round = 0; round < 10; ++round) {  // wraps around several times
        ASSERT_TRUE(ring.Pop(value));
        EXPECT_EQ(value, 1 + round);
        EXPECT_TRUE(ring.Push(4 + round));
        EXPECT_FALSE(ring.Push(0));
    }
}

}  // namespace
