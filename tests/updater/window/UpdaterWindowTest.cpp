// The "Auto Update" window driving a real update manager: start, download with
// resumes, silent install, failures, the launch-installer action, the log window and
// the affinity header.
#include "UpdaterWindowFixture.h"

#include "DeploymentSettings.h"
#include "Pixels.h"
#include "WaitUntil.h"

#include <atomic>
#include <cstring>
#include <filesystem>
#include <ostream>
#include <memory>
#include <mutex>
#include <set>
#include <utility>
#include <vector>

namespace Korvane::Testing {
namespace {

using UpdateManager::ProductStatus;

constexpr const char* kInterrupted = "switch from download in progress to download interrupted";
constexpr const char* kLaunchedDownload = "Launch download for app";

// Every transfer of the installer breaks off after 1000 bytes.
void CutEveryDownload(TestHttpServer& server, const std::string& content) {
    server.Route("/files/Setup.exe", [content](const ReceivedRequest& request) {
        Reply reply = ServeContent(content, request);
        reply.closeAfter = 1000;
        return reply;
    });
}

struct RefusedStart {
    const char* name;
    // Sets the server up; answers the server address the window gets ("" for the test server).
    std::function<std::string(TestHttpServer&)> serve;
};

void PrintTo(const RefusedStart& start, std::ostream* out) { *out << start.name; }

class StartRefusedTest : public UpdaterWindowTest, public ::testing::WithParamInterface<RefusedStart> {};

TEST_P(StartRefusedTest, WindowStaysHidden) {
    const std::string address = GetParam().serve(server);
    MakeWindow("", address);
    EXPECT_FALSE(window->Start());
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(window->isTimerRunning());
    EXPECT_TRUE(server.RequestsStartingWith("/files/").empty());
    EXPECT_FALSE(window->Finished());
}

INSTANTIATE_TEST_SUITE_P(
    UpdaterWindow, StartRefusedTest,
    ::testing::Values(
        RefusedStart{"ServerUnreachable",
                     [](TestHttpServer&) { return "http://127.0.0.1:" + std::to_string(UnusedPort()); }},
        RefusedStart{"ResourcesAnswer404", [](TestHttpServer&) { return std::string(); }},
        RefusedStart{"ProductMissingFromTheAnswer",
                     [](TestHttpServer& server) {
                         PublishProduct(server, "other", "2.0", "Other.exe", "x");
                         server.Route(ResourcesPath("app"), [](const ReceivedRequest&) {
                             return Respond(200, R"({"resources": []})");
                         });
                         return std::string();
                     }}),
    [](const ::testing::TestParamInfo<RefusedStart>& info) { return std::string(info.param.name); });

TEST_F(UpdaterWindowTest, UpdatesFromStartToRelaunch) {
    PublishInstaller();
    ASSERT_TRUE(StartWindow());

    EXPECT_TRUE(window->isVisible());
    EXPECT_TRUE(window->isAlwaysOnTop());
    EXPECT_EQ(window->getContentComponent(), &window->Panel());
    EXPECT_EQ(window->Panel().getWidth(), 500);
    EXPECT_EQ(window->Panel().getHeight(), 120);
    EXPECT_EQ(window->getTitleBarHeight(), 46);
    EXPECT_TRUE(window->isTimerRunning());
    EXPECT_EQ(window->getTimerInterval(), 50);
    EXPECT_EQ(Message(), "Downloading latest version...");
    EXPECT_EQ(Status(), ProductStatus::DownloadInProgress);

    // The tick that sees the download complete gets status 8 and hands the silent
    // install over (9); a status the window does not handle is only reported.
    ASSERT_TRUE(TickUntil([&] { return Status() != ProductStatus::DownloadInProgress; }));
    ASSERT_EQ(Status(), ProductStatus::InstallerStart) << log.Lines().back();
    EXPECT_EQ(Message(), "Install in progress...");
    EXPECT_EQ(window->Panel().Progress(), -1.0);
    ::testing::internal::CaptureStdout();
    RaiseProductChanged();
    EXPECT_EQ(::testing::internal::GetCapturedStdout(), "Update status not handled: 9");
    EXPECT_EQ(Message(), "Install in progress...");

    ASSERT_TRUE(TickUntil([&] { return window->Finished(); }));
    EXPECT_EQ(window->Record().outcome, Updater::Outcome::Installed);
    EXPECT_TRUE(window->Relaunch());
    EXPECT_EQ(ReadFile(record), Downloads("Setup.exe") + "\n/VERYSILENT\n/NORESTART\n");
    EXPECT_FALSE(std::filesystem::exists(Downloads("Setup.exe")));
    EXPECT_FALSE(std::filesystem::exists(Downloads("Setup.exe.confirm")));
    EXPECT_EQ(log.Count("Launch install for"), 1u);
}

TEST_F(UpdaterWindowTest, SixthInterruptionInARowFailsTheUpdate) {
    PublishInstaller();
    const std::string content = ReadFile(ArgvRecorderPath());
    std::mutex mutex;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    server.Route("/files/Setup.exe", [&](const ReceivedRequest& request) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            arrivals.push_back(std::chrono::steady_clock::now());
        }
        Reply reply = ServeContent(content, request);
        reply.closeAfter = 1000;
        return reply;
    });
    ASSERT_TRUE(StartWindow());

    ASSERT_TRUE(TickUntil([&] { return window->Finished(); }));
    EXPECT_EQ(log.Count(kInterrupted), 6u);
    EXPECT_EQ(log.Count(kLaunchedDownload), 6u);  // the start and five resumes
    EXPECT_EQ(server.RequestsStartingWith("/files/").size(), 6u);
    // The k-th resume waits a random part of 0.2 s * 2^k: no gap between two transfers
    // is longer than its wait's bound, give or take a transfer and a few ticks.
    const std::lock_guard<std::mutex> lock(mutex);
    ASSERT_EQ(arrivals.size(), 6u);
    for (std::size_t k = 0; k + 1 < arrivals.size(); ++k) {
        const auto bound = std::chrono::milliseconds(200 << k) + std::chrono::milliseconds(800);
        EXPECT_LE(arrivals[k + 1] - arrivals[k], bound) << "before resume " << k + 1;
    }
    EXPECT_EQ(Message(), "Update failed.");
    EXPECT_EQ(window->Panel().Progress(), 0.0);
    EXPECT_EQ(window->Record().outcome, Updater::Outcome::DownloadFailed);
    EXPECT_FALSE(std::filesystem::exists(record));
}

struct RetryReset {
    const char* name;
    // The status of the event; "update needed" is reached by stopping the download
    // and deleting its files behind the window's back.
    ProductStatus status;
};

void PrintTo(const RetryReset& reset, std::ostream* out) { *out << reset.name; }

class RetryResetTest : public UpdaterWindowTest, public ::testing::WithParamInterface<RetryReset> {};

TEST_P(RetryResetTest, StatusEventBetweenInterruptionsResetsTheCount) {
    PublishInstaller();
    CutEveryDownload(server, ReadFile(ArgvRecorderPath()));
    ASSERT_TRUE(StartWindow());
    // Started and resumed three times.
    ASSERT_TRUE(TickUntil([&] { return log.Count(kLaunchedDownload) == 4; }));
    ASSERT_EQ(Status(), ProductStatus::DownloadInProgress);

    if (GetParam().status == ProductStatus::UpdateNeeded) {
        StopAndDeleteDownload();
    }
    ASSERT_EQ(Status(), GetParam().status);
    RaiseProductChanged();
    EXPECT_EQ(Message(), "Downloading latest version...");
    if (Status() != ProductStatus::DownloadInProgress) {
        ASSERT_TRUE(window->Manager().LaunchDownload(key, 0));
    }

    // Without the reset the third interruption from here would end the update.
    log.Clear();
    ASSERT_TRUE(TickUntil([&] { return window->Finished(); }));
    EXPECT_EQ(log.Count(kInterrupted), 6u);
    EXPECT_EQ(log.Count(kLaunchedDownload), 5u);
    EXPECT_EQ(Message(), "Update failed.");
}

INSTANTIATE_TEST_SUITE_P(
    UpdaterWindow, RetryResetTest,
    ::testing::Values(RetryReset{"DownloadInProgress", ProductStatus::DownloadInProgress},
                      RetryReset{"UpdateNeeded", ProductStatus::UpdateNeeded}),
    [](const ::testing::TestParamInfo<RetryReset>& info) { return std::string(info.param.name); });

// A failed silent install: "Install failed." with both buttons, until the user acts.
class InstallFailedTest : public UpdaterWindowTest {
protected:
    void SetUp() override {
        SetVariable("ARGV_EXIT_CODE", "3010");
        PublishInstaller();
        ASSERT_TRUE(StartWindow());
        ASSERT_TRUE(TickUntil([&] { return Message() == "Install failed."; }));
        ASSERT_EQ(ReadFile(record), Downloads("Setup.exe") + "\n/VERYSILENT\n/NORESTART\n");
        std::filesystem::remove(record);
        // The refresh after the failed install has its answer applied.
        ASSERT_TRUE(TickUntil([&] { return !window->Manager().Refreshing(key); }));
    }

    // Presses "Launch Installer" and runs the window's step until the press is decided.
    bool LaunchInstaller() {
        window->LaunchInstaller();
        return TickUntil([&] { return !window->LaunchPending(); });
    }
};

TEST_F(InstallFailedTest, ShowsBothButtonsAndStays) {
    EXPECT_FALSE(window->Panel().Bar().isVisible());
    EXPECT_TRUE(window->Panel().LaunchInstallerButton().isVisible());
    EXPECT_TRUE(window->Panel().QuitButton().isVisible());
    EXPECT_EQ(window->Panel().Progress(), 0.0);

    // The failed run left a verified installer: status 8 again, and reported again,
    // yet the silent install is not launched a second time.
    EXPECT_EQ(Status(), ProductStatus::InstallerAvailable);
    RaiseProductChanged();
    TickFor(std::chrono::milliseconds(1500));  // time for a second install to start, were one queued
    EXPECT_FALSE(std::filesystem::exists(record));
    EXPECT_EQ(log.Count("Launch install for"), 1u);
    EXPECT_EQ(Message(), "Install failed.");
    EXPECT_FALSE(window->Finished());
    EXPECT_TRUE(window->isAlwaysOnTop());
}

TEST_F(InstallFailedTest, LaunchInstallerRunsTheInstallerWithItsInterface) {
    window->Panel().LaunchInstallerButton().triggerClick();
    EXPECT_TRUE(PumpMessagesUntil([&] { return std::filesystem::exists(record); }, std::chrono::seconds(10)));
    EXPECT_EQ(ReadFileWhenItReads(record, Downloads("Setup.exe") + "\n"), Downloads("Setup.exe") + "\n");
    EXPECT_FALSE(window->isAlwaysOnTop());
    EXPECT_TRUE(window->Panel().LaunchInstallerButton().isVisible());
    EXPECT_TRUE(window->Panel().QuitButton().isVisible());
    EXPECT_EQ(window->Record().outcome, Updater::Outcome::InstallFailed);
}

// "Launch Installer" pressed again while the installer it started still runs: refused,
// the install stays in progress, and the installer runs once.
TEST_F(InstallFailedTest, LaunchInstallerTwiceRunsTheInstallerOnce) {
    const std::string release = folder.File("release");
    ScopedVariable hold{"ARGV_WAIT_FILE", release};
    ASSERT_TRUE(LaunchInstaller());
    ASSERT_TRUE(TickUntil([&] { return std::filesystem::exists(record); }));
    ASSERT_EQ(Status(), ProductStatus::InstallInProgress);
    std::filesystem::remove(record);

    window->LaunchInstaller();
    EXPECT_EQ(Status(), ProductStatus::InstallInProgress);
    EXPECT_EQ(log.Count("but its install is in progress."), 1u);
    WriteFile(release, "");
    ASSERT_TRUE(TickUntil([&] { return log.Count("Installation of app") == 2; }));
    TickFor(std::chrono::milliseconds(200));
    EXPECT_FALSE(std::filesystem::exists(record));
    EXPECT_EQ(log.Count("Launch install for"), 2u);  // the silent one, then the first click
}

// The press returns while the server still holds the refresh's answer, the window's
// step goes on meanwhile, and the installer starts only after the answer came.
TEST_F(InstallFailedTest, LaunchInstallerWaitsForTheServerOffTheMessageThread) {
    auto answer = std::make_shared<std::atomic<bool>>(false);
    const std::string document =
        ProductDocument("app", "2.0", server.Url("/files/Setup.exe"), ReadFile(ArgvRecorderPath()));
    server.Route(ResourcesPath("app"), [answer, document](const ReceivedRequest&) {
        WaitUntil([&] { return answer->load(); });
        return Respond(200, document);
    });
    const std::size_t asked = server.RequestsStartingWith("/api/").size();

    window->Panel().LaunchInstallerButton().triggerClick();
    ASSERT_TRUE(PumpMessagesUntil([&] { return window->LaunchPending(); }, std::chrono::seconds(10)));
    ASSERT_TRUE(TickUntil([&] { return server.RequestsStartingWith("/api/").size() == asked + 1; }));
    window->LaunchInstaller();  // a second press while the first waits
    TickFor(std::chrono::milliseconds(300));
    EXPECT_FALSE(std::filesystem::exists(record));
    EXPECT_TRUE(window->isAlwaysOnTop());

    answer->store(true);
    ASSERT_TRUE(TickUntil([&] { return !window->LaunchPending(); }));
    EXPECT_FALSE(window->isAlwaysOnTop());
    ASSERT_TRUE(TickUntil([&] { return std::filesystem::exists(record); }));
    EXPECT_EQ(ReadFileWhenItReads(record, Downloads("Setup.exe") + "\n"), Downloads("Setup.exe") + "\n");
    EXPECT_EQ(server.RequestsStartingWith("/api/").size(), asked + 1);
    EXPECT_EQ(log.Count("Launch install for"), 2u);  // the silent one, then the press
}

TEST_F(InstallFailedTest, LaunchInstallerRefusedKeepsTheWindowOnTop) {
    std::filesystem::remove(Downloads("Setup.exe"));
    ASSERT_TRUE(LaunchInstaller());
    EXPECT_EQ(Status(), ProductStatus::UpdateNeeded);
    EXPECT_TRUE(window->isAlwaysOnTop());
    TickFor(std::chrono::milliseconds(600));
    EXPECT_FALSE(std::filesystem::exists(record));
}

// After the install the window asks for the relaunch without waiting for the resources
// server, which here would keep the refresh's query hanging: the refresh after the
// install asks it nothing, yet still reports the finished install.
TEST_F(UpdaterWindowTest, RelaunchDoesNotWaitForTheServerAfterTheInstall) {
    PublishInstaller();
    ASSERT_TRUE(StartWindow());
    ASSERT_TRUE(TickUntil([&] { return Status() != ProductStatus::DownloadInProgress; }));
    ASSERT_EQ(Status(), ProductStatus::InstallerStart);
    Reply stalled = Respond(200, "{}");
    stalled.headDelay = std::chrono::minutes(5);  // ended early when the server goes
    server.Route(ResourcesPath("app"), [stalled](const ReceivedRequest&) { return stalled; });

    ASSERT_TRUE(TickUntil([&] { return window->Finished(); }));
    EXPECT_EQ(window->Record().outcome, Updater::Outcome::Installed);
    EXPECT_EQ(server.RequestsStartingWith("/api/").size(), 1u);  // the start's query only
    EXPECT_EQ(log.Count("Finishing: the resources server is not asked"), 1u);
    EXPECT_EQ(log.Count("Install of product 'soft/app' succeeded"), 1u);
}

TEST_F(UpdaterWindowTest, LogWindowExistsHiddenAndClosingOnlyHidesIt) {
    PublishInstaller();
    ASSERT_TRUE(StartWindow());
    Updater::UpdaterWindow::SecondaryWindow& logWindow = window->LogWindow();
    EXPECT_EQ(logWindow.getName(), "Log window");
    EXPECT_TRUE(logWindow.isOnDesktop());
    EXPECT_FALSE(logWindow.isVisible());

    logWindow.setVisible(true);
    juce::Button* close = logWindow.getCloseButton();
    ASSERT_NE(close, nullptr);
    close->triggerClick();
    EXPECT_TRUE(PumpMessagesUntil([&] { return !logWindow.isVisible(); }));
    EXPECT_TRUE(logWindow.isOnDesktop());
    EXPECT_TRUE(window->isVisible());
    EXPECT_FALSE(window->Finished());
}

TEST_F(UpdaterWindowTest, AffinityAddsExactlyOneHeaderToResourcesRequests) {
    ASSERT_EQ(std::strlen(Updater::kAffinityHeaderName), 12u);
    PublishInstaller();
    std::vector<std::set<std::string>> names;
    for (const std::string affinity : {"", "staging"}) {
        ASSERT_TRUE(StartWindow(affinity));
        window.reset();
        const auto queries = server.RequestsStartingWith("/api/");
        ASSERT_EQ(queries.size(), names.size() + 1);
        const ReceivedRequest& query = queries.back();
        EXPECT_EQ(query.Header(Updater::kAffinityHeaderName), affinity);
        EXPECT_EQ(query.HasHeader(Updater::kAffinityHeaderName), !affinity.empty());
        std::set<std::string> headerNames;
        for (const auto& [name, value] : query.headers) {
            headerNames.insert(name);
        }
        EXPECT_EQ(headerNames.size(), query.headers.size()) << "no header field twice";
        names.push_back(std::move(headerNames));
    }
    std::set<std::string> expected = names[0];
    expected.insert(Updater::kAffinityHeaderName);
    EXPECT_EQ(names[1], expected);
}

}  // namespace
}  // namespace Korvane::Testing
