// The update's policy without a window: what each status of the product makes the
// driver ask of the engine and show, the resumes and their spacing in time, the silent
// and the interactive install, and the relaunch decision. The engine is scripted.
#include "UpdateDriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace Korvane::Updater {
namespace {

using namespace std::chrono_literals;
using UpdateManager::ProductKey;
using UpdateManager::ProductProgress;
using UpdateManager::ProductStatus;
using Calls = std::vector<std::string>;

// The product as the engine shows it, its installer file /d/Setup.exe.
ProductProgress Product(ProductStatus status, std::optional<double> download = std::nullopt,
                        std::optional<double> install = std::nullopt) {
    ProductProgress progress;
    progress.status = status;
    progress.download_fraction = download;
    progress.install_fraction = install;
    progress.installer_file = "/d/Setup.exe";
    return progress;
}

// An engine whose product is whatever the test sets, and which records each call as
// a word ("LaunchDownload restart", "LaunchInstall silent", "Update", ...).
class ScriptedEngine : public UpdateEngine {
public:
    void AddProduct(const UpdateManager::ProductInfo& info) override {
        Record("AddProduct " + info.key.type + "/" + info.key.sku + " " + info.name + " " + info.installed_version);
        if (onAddProduct) {
            onAddProduct();
        }
    }
    std::optional<ProductProgress> Progress(const ProductKey& key) const override {
        EXPECT_EQ(key, (ProductKey{"app", "soft"}));
        return product;
    }
    bool LaunchDownload(const ProductKey&, bool restart) override {
        Record(restart ? "LaunchDownload restart" : "LaunchDownload resume");
        return downloadAccepted;
    }
    bool LaunchInstall(const ProductKey&, bool silent) override {
        Record(silent ? "LaunchInstall silent" : "LaunchInstall interactive");
        return installAccepted;
    }
    void CancelDownload(const ProductKey&) override { Record("CancelDownload"); }
    void RefreshProductInBackground(const ProductKey&) override { Record("RefreshProductInBackground"); }
    bool Refreshing(const ProductKey&) const override { return refreshing; }
    void SetFinishing() override { Record("SetFinishing"); }
    void Update() override { Record("Update"); }
    void ProcessCompletedInstalls() override { Record("ProcessCompletedInstalls"); }

    // The calls since the last look, which forgets them.
    Calls Taken() { return std::exchange(calls, {}); }

    // What Progress answers; nothing: the product is missing from the table.
    std::optional<ProductProgress> product = Product(ProductStatus::UpdateNeeded, 0.0);
    bool downloadAccepted = true;
    bool installAccepted = true;
    bool refreshing = false;
    std::function<void()> onAddProduct;

private:
    void Record(const std::string& call) { calls.push_back(call); }
    Calls calls;
};

// A driver for "app" over a scripted engine, with its own clock and output.
struct DriverRun {
    // Starts the driver and forgets the start's calls; answers whether it started.
    bool Start() {
        const bool started = driver.Start();
        engine.Taken();
        return started;
    }
    // The product is now in `status` (with the fractions given) and the engine says so.
    void Change(ProductStatus status, std::optional<double> download = std::nullopt,
                std::optional<double> install = std::nullopt) {
        Set(status, download, install);
        driver.ProductChanged();
    }
    // The product is now in `status`, and the engine has not said so yet.
    void Set(ProductStatus status, std::optional<double> download = std::nullopt,
             std::optional<double> install = std::nullopt) {
        engine.product = Product(status, download, install);
    }
    // The product is now missing from the engine's table.
    void Remove() { engine.product = std::nullopt; }
    const UpdateSnapshot& Shown() const { return driver.Snapshot(); }

    // Lets the clock pass the longest wait before a resume, and ticks once: answers the
    // calls taken.
    Calls WaitOutResume() {
        now += 3200ms;
        driver.Tick();
        return engine.Taken();
    }

    ScriptedEngine engine;
    std::ostringstream out;
    std::chrono::steady_clock::time_point now{};
    // The share of each resume's wait that is waited.
    double jitter = 1.0;
    UpdateDriver driver{engine, ProductKey{"app", "soft"}, out, [this] { return now; }, [this] { return jitter; }};
};

class UpdateDriverTest : public ::testing::Test, protected DriverRun {};

struct StartCase {
    const char* name;
    std::optional<ProductStatus> status;  // nothing: the product is missing
    bool downloadAccepted;
    bool started;
    Calls calls;
    Outcome outcome;           // Cancelled: the update goes on
    const char* message = "";  // shown after the start
    bool finished = false;
};

void PrintTo(const StartCase& c, std::ostream* out) { *out << c.name; }

class StartTest : public UpdateDriverTest, public ::testing::WithParamInterface<StartCase> {};

TEST_P(StartTest, BeginsOnlyWithAStatusToUpdateFromAndAnAcceptedDownload) {
    const StartCase& c = GetParam();
    engine.product = c.status ? std::optional<ProductProgress>(Product(*c.status)) : std::nullopt;
    engine.downloadAccepted = c.downloadAccepted;
    // What the engine announces while the product is being added is left to the
    // status check after it: here it would be reported as not handled.
    engine.onAddProduct = [this] { driver.ProductChanged(); };

    EXPECT_EQ(driver.Start(), c.started);
    EXPECT_EQ(engine.Taken(), c.calls);
    EXPECT_EQ(Shown().message, c.message);
    EXPECT_EQ(Shown().finished, c.finished);
    EXPECT_EQ(driver.Record().outcome, c.outcome);
    EXPECT_EQ(out.str(), "");
}

// The installed version the product gives is the one the engine compares with.
TEST_F(UpdateDriverTest, StartAddsTheProductWithTheInstalledVersionGiven) {
    engine.product = Product(ProductStatus::UpToDate);
    EXPECT_TRUE(driver.Start("2.0.1"));
    EXPECT_EQ(engine.Taken().front(), "AddProduct soft/app app 2.0.1");
}

const Calls kAdd = {"AddProduct soft/app app 0.0"};
// What an earlier run left of the download is resumed.
const Calls kAddAndDownload = {"AddProduct soft/app app 0.0", "LaunchDownload resume"};
constexpr const char* kDownloading = "Downloading latest version...";

INSTANTIATE_TEST_SUITE_P(
    UpdateDriver, StartTest,
    ::testing::Values(StartCase{"UpdateNeeded", ProductStatus::UpdateNeeded, true, true, kAddAndDownload,
                                Outcome::Cancelled, kDownloading},
                      // Nothing newer than what is installed: nothing is downloaded, and
                      // the window says so and closes.
                      StartCase{"UpToDate", ProductStatus::UpToDate, true, true,
                                {"AddProduct soft/app app 0.0", "CancelDownload"}, Outcome::UpToDate, "Up to date.",
                                true},
                      // Downloaded and verified by an earlier run: installed at once.
                      StartCase{"InstallerAvailable", ProductStatus::InstallerAvailable, true, true,
                                {"AddProduct soft/app app 0.0", "LaunchInstall silent"}, Outcome::Cancelled,
                                "Install in progress..."},
                      StartCase{"DownloadRefused", ProductStatus::UpdateNeeded, false, false, kAddAndDownload,
                                Outcome::DownloadFailed},
                      StartCase{"Unknown", ProductStatus::Unknown, true, false, kAdd, Outcome::NoAnswer},
                      StartCase{"UnsupportedOS", ProductStatus::UnsupportedOS, true, false, kAdd,
                                Outcome::UnsupportedPlatform},
                      StartCase{"Error", ProductStatus::Error, true, false, kAdd, Outcome::NoAnswer},
                      StartCase{"ProductMissing", std::nullopt, true, false, kAdd, Outcome::NoAnswer}),
    [](const ::testing::TestParamInfo<StartCase>& info) { return std::string(info.param.name); });

// One change of the product after the start: what the driver asks of the engine, what
// the window shows, what goes to the output, and how the run ended.
TEST_F(UpdateDriverTest, EachStatusChangeAsksAndShows) {
    struct Case {
        const char* name;
        std::optional<ProductStatus> status;  // nothing: the product is missing
        std::optional<double> download, install;
        Calls calls;
        std::string message;
        std::optional<double> progress;
        bool finished;
        Outcome outcome;  // Cancelled: the update goes on
        std::string output;
    };
    const std::string downloading = "Downloading latest version...";
    const std::string installing = "Install in progress...";
    const Outcome goesOn = Outcome::Cancelled;
    const Case cases[] = {
        {"UpdateNeeded", ProductStatus::UpdateNeeded, 0.25, {}, {}, downloading, 0.25, false, goesOn, ""},
        {"DownloadInProgress", ProductStatus::DownloadInProgress, 0.5, {}, {}, downloading, 0.5, false, goesOn, ""},
        // A resume waits for a later tick.
        {"DownloadPaused", ProductStatus::DownloadPaused, 0.5, {}, {}, downloading, 0.0, false, goesOn, ""},
        {"DownloadInterrupted", ProductStatus::DownloadInterrupted, 0.5, {}, {}, downloading, 0.0, false, goesOn, ""},
        {"DownloadError", ProductStatus::DownloadError, {}, {}, {}, "Update failed.", 0.0, true, Outcome::DownloadFailed,
         ""},
        {"Error", ProductStatus::Error, {}, {}, {}, "Update failed.", 0.0, true, Outcome::NoAnswer, ""},
        {"InstallerAvailable", ProductStatus::InstallerAvailable, {}, {}, {"LaunchInstall silent"}, installing,
         std::nullopt, false, goesOn, ""},
        {"InstallInProgressMeasured", ProductStatus::InstallInProgress, {}, 0.75, {}, installing, 0.75, false, goesOn,
         ""},
        {"InstallInProgress", ProductStatus::InstallInProgress, {}, {}, {}, installing, 0.0, false, goesOn, ""},
        {"InstallComplete", ProductStatus::InstallComplete, {}, {}, {"SetFinishing", "CancelDownload"}, downloading,
         0.0, true, Outcome::Installed, ""},
        {"Unknown", ProductStatus::Unknown, {}, {}, {}, downloading, 0.0, false, goesOn,
         "Update status not handled: 0"},
        {"UpToDate", ProductStatus::UpToDate, {}, {}, {}, downloading, 0.0, false, goesOn,
         "Update status not handled: 1"},
        {"Waiting", ProductStatus::WaitingForOtherDownloads, 0.5, {}, {}, downloading, 0.0, false, goesOn,
         "Update status not handled: 3"},
        {"InstallerStart", ProductStatus::InstallerStart, {}, {}, {}, downloading, 0.0, false, goesOn,
         "Update status not handled: 9"},
        {"UninstallerStart", ProductStatus::UninstallerStart, {}, {}, {}, downloading, 0.0, false, goesOn,
         "Update status not handled: 12"},
        {"UninstallInProgress", ProductStatus::UninstallInProgress, {}, {}, {}, downloading, 0.0, false, goesOn,
         "Update status not handled: 13"},
        {"UninstallComplete", ProductStatus::UninstallComplete, {}, {}, {}, downloading, 0.0, false, goesOn,
         "Update status not handled: 14"},
        {"UnsupportedOS", ProductStatus::UnsupportedOS, {}, {}, {}, downloading, 0.0, false, goesOn,
         "Update status not handled: 15"},
        {"ProductMissing", std::nullopt, {}, {}, {}, "Update failed.", 0.0, true, Outcome::NoAnswer,
         "Error: Product app not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverRun run;
        ASSERT_TRUE(run.Start());
        if (c.status) {
            run.Change(*c.status, c.download, c.install);
        } else {
            run.Remove();
            run.driver.ProductChanged();
        }
        EXPECT_EQ(run.engine.Taken(), c.calls);
        EXPECT_EQ(run.Shown().status, c.status.value_or(ProductStatus::Unknown));
        EXPECT_EQ(run.Shown().message, c.message);
        EXPECT_EQ(run.Shown().progress, c.progress);
        EXPECT_EQ(run.Shown().finished, c.finished);
        EXPECT_EQ(run.driver.Record().outcome, c.outcome);
        EXPECT_EQ(run.out.str(), c.output);
        EXPECT_TRUE(run.Shown().barVisible);
        EXPECT_FALSE(run.Shown().buttonsVisible);
        EXPECT_TRUE(run.Shown().alwaysOnTop);
    }
}

// One tick in each status: the engine's steps first, then what the window shows.
TEST_F(UpdateDriverTest, EachTickStepsTheEngineThenShowsTheProgress) {
    struct Case {
        const char* name;
        std::optional<ProductStatus> status;
        std::optional<double> download, install;
        std::string message;
        std::optional<double> progress;
        bool finished;
        Outcome outcome;  // Cancelled: the update goes on
        std::string output;
    };
    const std::string downloading = "Downloading latest version...";
    const Outcome goesOn = Outcome::Cancelled;
    const Case cases[] = {
        {"DownloadInProgress", ProductStatus::DownloadInProgress, 0.5, {}, downloading, 0.5, false, goesOn, ""},
        {"InstallInProgressMeasured", ProductStatus::InstallInProgress, {}, 0.75, downloading, 0.75, false, goesOn, ""},
        {"InstallInProgress", ProductStatus::InstallInProgress, {}, {}, downloading, 0.0, false, goesOn, ""},
        // The paused download waits for its change event; nothing happens at the tick.
        {"DownloadPaused", ProductStatus::DownloadPaused, 0.5, {}, downloading, 0.0, false, goesOn, ""},
        // A failure before any install ends the update with the message last shown.
        {"DownloadError", ProductStatus::DownloadError, {}, {}, downloading, 0.0, true, Outcome::DownloadFailed, ""},
        {"Error", ProductStatus::Error, {}, {}, downloading, 0.0, true, Outcome::NoAnswer, ""},
        {"InstallComplete", ProductStatus::InstallComplete, {}, {}, downloading, 0.0, false, goesOn, ""},
        {"ProductMissing", std::nullopt, {}, {}, "Update failed.", 0.0, true, Outcome::NoAnswer,
         "Error: Product app not found"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverRun run;
        ASSERT_TRUE(run.Start());
        if (c.status) {
            run.Set(*c.status, c.download, c.install);
        } else {
            run.Remove();
        }
        run.driver.Tick();
        EXPECT_EQ(run.engine.Taken(), (Calls{"Update", "ProcessCompletedInstalls"}));
        EXPECT_EQ(run.Shown().message, c.message);
        EXPECT_EQ(run.Shown().progress, c.progress);
        EXPECT_EQ(run.Shown().finished, c.finished);
        EXPECT_EQ(run.out.str(), c.output);
        EXPECT_EQ(run.driver.Record().outcome, c.outcome);
    }
}

TEST_F(UpdateDriverTest, FiveResumesInARowThenTheSixthBreakFailsTheUpdate) {
    ASSERT_TRUE(Start());
    const Calls resumed{"LaunchDownload resume", "Update", "ProcessCompletedInstalls"};
    for (int resume = 1; resume <= 5; ++resume) {
        Change(resume % 2 != 0 ? ProductStatus::DownloadInterrupted : ProductStatus::DownloadPaused, 0.1);
        EXPECT_EQ(engine.Taken(), Calls{}) << resume;
        EXPECT_EQ(WaitOutResume(), resumed) << resume;
        EXPECT_FALSE(Shown().finished) << resume;
    }
    Change(ProductStatus::DownloadInterrupted, 0.4);
    EXPECT_EQ(engine.Taken(), Calls{});
    EXPECT_EQ(Shown().message, "Update failed.");
    EXPECT_EQ(Shown().progress, 0.0);
    EXPECT_TRUE(Shown().finished);
    EXPECT_EQ(driver.Record().outcome, Outcome::DownloadFailed);
}

// A download seen running again (or needing to start over) between two breaks starts
// the count again: five more resumes before a failure.
TEST_F(UpdateDriverTest, DownloadSeenRunningBetweenBreaksStartsTheCountAgain) {
    for (const ProductStatus running : {ProductStatus::DownloadInProgress, ProductStatus::UpdateNeeded}) {
        SCOPED_TRACE(static_cast<int>(running));
        DriverRun run;
        ASSERT_TRUE(run.Start());
        for (int i = 0; i < 3; ++i) {
            run.Change(ProductStatus::DownloadInterrupted, 0.1);
            run.WaitOutResume();
        }
        run.Change(running, 0.1);
        int resumes = 0;
        for (int i = 0; i < 5; ++i) {
            run.Change(ProductStatus::DownloadInterrupted, 0.1);
            resumes += static_cast<int>(run.WaitOutResume().front() == "LaunchDownload resume");
        }
        EXPECT_EQ(resumes, 5);
        EXPECT_FALSE(run.Shown().finished);
        run.Change(ProductStatus::DownloadInterrupted, 0.1);
        EXPECT_TRUE(run.Shown().finished);
    }
}

// The wait before each resume doubles from 200 ms, times the jitter's share drawn for
// it; the ticks before it is over step the engine and show the progress, and a break
// announced again while one is waited out changes nothing.
TEST_F(UpdateDriverTest, EachResumeWaitsTwiceAsLongAsTheOneBeforeTimesItsJitter) {
    for (const double share : {1.0, 0.5, 0.0}) {
        SCOPED_TRACE(share);
        DriverRun run;
        run.jitter = share;
        ASSERT_TRUE(run.Start());
        for (const auto wait : {200ms, 400ms, 800ms, 1600ms, 3200ms}) {
            SCOPED_TRACE(wait.count());
            const auto due = run.now + std::chrono::duration_cast<std::chrono::milliseconds>(wait * share);
            run.Change(ProductStatus::DownloadInterrupted, 0.3);
            run.Set(ProductStatus::DownloadInterrupted, 0.35);
            if (due > run.now) {
                run.now = due - 1ms;
                run.driver.Tick();
                EXPECT_EQ(run.engine.Taken(), (Calls{"Update", "ProcessCompletedInstalls"}));
                EXPECT_EQ(run.Shown().status, ProductStatus::DownloadInterrupted);
                run.driver.ProductChanged();
                EXPECT_EQ(run.engine.Taken(), Calls{});
            }
            run.now = due;
            run.driver.Tick();
            EXPECT_EQ(run.engine.Taken(), (Calls{"LaunchDownload resume", "Update", "ProcessCompletedInstalls"}));
        }
        EXPECT_FALSE(run.Shown().finished);
    }
}

// Status 8 starts the silent install once; a failure after it shows "Install failed."
// with both buttons in the bar's place and keeps the window, at each tick too.
TEST_F(UpdateDriverTest, SilentInstallOnceThenAFailureKeepsTheWindowWithButtons) {
    ASSERT_TRUE(Start());
    Change(ProductStatus::InstallerAvailable);
    Change(ProductStatus::InstallerAvailable);
    EXPECT_EQ(engine.Taken(), Calls{"LaunchInstall silent"});
    EXPECT_EQ(Shown().progress, std::nullopt);

    Change(ProductStatus::Error);
    EXPECT_EQ(Shown().message, "Install failed.");
    EXPECT_EQ(Shown().progress, 0.0);
    EXPECT_FALSE(Shown().barVisible);
    EXPECT_TRUE(Shown().buttonsVisible);
    EXPECT_FALSE(Shown().finished);

    // The failed run left its verified installer: reported again, not installed again.
    Change(ProductStatus::InstallerAvailable);
    Set(ProductStatus::DownloadError);
    driver.Tick();
    EXPECT_EQ(engine.Taken(), (Calls{"Update", "ProcessCompletedInstalls"}));
    EXPECT_EQ(Shown().message, "Install failed.");
    EXPECT_TRUE(Shown().buttonsVisible);
    EXPECT_FALSE(Shown().finished);
    EXPECT_EQ(driver.Record().outcome, Outcome::InstallFailed);
}

// "Launch Installer": the installer runs with its interface at the first tick after
// the refresh's answer is applied; an accepted launch drops the window's place on top.
TEST_F(UpdateDriverTest, LaunchInstallerWaitsForItsRefresh) {
    for (const bool accepted : {true, false}) {
        SCOPED_TRACE(accepted);
        DriverRun run;
        ASSERT_TRUE(run.Start());
        run.Set(ProductStatus::InstallerAvailable);
        run.engine.installAccepted = accepted;
        run.engine.refreshing = true;

        run.driver.LaunchInstaller();
        EXPECT_EQ(run.engine.Taken(), Calls{"RefreshProductInBackground"});
        EXPECT_TRUE(run.driver.LaunchPending());
        run.driver.LaunchInstaller();  // a second press while the first waits
        run.driver.Tick();
        EXPECT_EQ(run.engine.Taken(), (Calls{"Update", "ProcessCompletedInstalls"}));
        EXPECT_TRUE(run.Shown().alwaysOnTop);

        run.engine.refreshing = false;
        run.driver.Tick();
        EXPECT_EQ(run.engine.Taken(), (Calls{"Update", "ProcessCompletedInstalls", "LaunchInstall interactive"}));
        EXPECT_FALSE(run.driver.LaunchPending());
        EXPECT_EQ(run.Shown().alwaysOnTop, !accepted);
    }
}

TEST_F(UpdateDriverTest, LaunchInstallerWithItsRefreshAppliedAtOnceLaunchesWithinThePress) {
    ASSERT_TRUE(Start());
    Set(ProductStatus::InstallerAvailable);
    driver.LaunchInstaller();
    EXPECT_EQ(engine.Taken(), (Calls{"RefreshProductInBackground", "LaunchInstall interactive"}));
    EXPECT_FALSE(driver.LaunchPending());
    EXPECT_FALSE(Shown().alwaysOnTop);
}

// While the installer runs the press goes straight to the engine, which refuses it,
// and nothing waits for a refresh.
TEST_F(UpdateDriverTest, LaunchInstallerDuringTheInstallIsAnsweredAtOnce) {
    ASSERT_TRUE(Start());
    Set(ProductStatus::InstallInProgress);
    engine.installAccepted = false;
    driver.LaunchInstaller();
    EXPECT_EQ(engine.Taken(), Calls{"LaunchInstall interactive"});
    EXPECT_FALSE(driver.LaunchPending());
    EXPECT_TRUE(Shown().alwaysOnTop);
}

TEST_F(UpdateDriverTest, RunningInstallerOnlyWhileTheInstallRuns) {
    ASSERT_TRUE(Start());
    const std::pair<std::optional<ProductStatus>, std::optional<std::string>> cases[] = {
        {ProductStatus::InstallInProgress, "/d/Setup.exe"},
        {ProductStatus::InstallerAvailable, std::nullopt},
        {ProductStatus::InstallComplete, std::nullopt},
        {std::nullopt, std::nullopt},
    };
    for (const auto& [status, installer] : cases) {
        if (status) {
            Set(*status);
        } else {
            Remove();
        }
        EXPECT_EQ(driver.RunningInstaller(), installer);
    }
}

// Why an update failed decides its outcome, whether the start finds the failure or a
// change reports it later; the product is started again after each (it was left whole).
TEST_F(UpdateDriverTest, AFailureEndsWithTheOutcomeOfItsReason) {
    using UpdateManager::UpdateFailure;
    const std::pair<UpdateFailure, Outcome> cases[] = {
        {UpdateFailure::None, Outcome::NoAnswer},
        {UpdateFailure::NoUserFolder, Outcome::NoUserFolder},
        {UpdateFailure::ReleaseRefused, Outcome::ReleaseRefused},
        {UpdateFailure::DownloadFailed, Outcome::DownloadFailed},
        {UpdateFailure::VerificationFailed, Outcome::VerificationFailed},
        {UpdateFailure::ServerBusy, Outcome::ServerBusy},
    };
    // The wait a busy server asked for is kept with its outcome only.
    const std::chrono::seconds busyFor(90);
    const auto expectedWait = [&](UpdateFailure failure) {
        return failure == UpdateFailure::ServerBusy ? busyFor : std::chrono::seconds(0);
    };
    for (const auto& [failure, outcome] : cases) {
        SCOPED_TRACE(static_cast<int>(failure));
        DriverRun atStart;
        atStart.Set(ProductStatus::Error);
        atStart.engine.product->failure = failure;
        atStart.engine.product->server_busy_for = busyFor;
        EXPECT_FALSE(atStart.Start());
        EXPECT_EQ(atStart.driver.Record().outcome, outcome);
        EXPECT_EQ(atStart.driver.Record().step, RunStep::Query);
        EXPECT_EQ(atStart.driver.Record().serverBusyFor, expectedWait(failure));
        EXPECT_TRUE(atStart.driver.Relaunch());

        DriverRun later;
        ASSERT_TRUE(later.Start());
        later.Set(ProductStatus::Error);
        later.engine.product->failure = failure;
        later.engine.product->server_busy_for = busyFor;
        later.driver.ProductChanged();
        EXPECT_EQ(later.driver.Record().outcome, outcome);
        EXPECT_EQ(later.driver.Record().step, RunStep::Download);
        EXPECT_EQ(later.driver.Record().serverBusyFor, expectedWait(failure));
        EXPECT_TRUE(later.driver.Relaunch());
    }
}

// The installer's exit code and its restart request reach the record; after a restart
// request the product is not started again (it starts after the restart).
TEST_F(UpdateDriverTest, TheInstallEndsInstalledOrInstalledWithARestartOrFailed) {
    struct Case {
        const char* name;
        ProductStatus end;
        int exitCode;
        bool restartNeeded;
        Outcome outcome;
        bool relaunch;
        const char* message;
    };
    const Case cases[] = {
        {"Installed", ProductStatus::InstallComplete, 0, false, Outcome::Installed, true, "Install in progress..."},
        {"RestartNeeded", ProductStatus::InstallComplete, 3010, true, Outcome::InstalledRestartNeeded, false,
         "Restart required."},
        {"Failed", ProductStatus::Error, 1603, false, Outcome::InstallFailed, true, "Install failed."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DriverRun run;
        ASSERT_TRUE(run.Start());
        run.engine.product = Product(ProductStatus::UpdateNeeded);
        run.engine.product->version = "2.0";
        run.Change(ProductStatus::InstallerAvailable);
        run.Set(c.end);
        run.engine.product->installer_exit_code = c.exitCode;
        run.engine.product->restart_needed = c.restartNeeded;
        if (c.end == ProductStatus::Error) {
            run.engine.product->failure = UpdateManager::UpdateFailure::InstallFailed;
        }
        run.driver.ProductChanged();
        const RunRecord record = run.driver.Record();
        EXPECT_EQ(record.outcome, c.outcome);
        EXPECT_EQ(record.step, RunStep::Install);
        EXPECT_EQ(record.installerExitCode, c.exitCode);
        EXPECT_EQ(run.driver.Relaunch(), c.relaunch);
        EXPECT_EQ(run.Shown().message, c.message);
    }
}

TEST_F(UpdateDriverTest, TheRecordNamesTheReleaseSelectedAtTheStart) {
    engine.product = Product(ProductStatus::UpToDate);
    engine.product->version = "1.4";
    ASSERT_TRUE(Start());
    EXPECT_EQ(driver.Record().selected, "1.4");
    EXPECT_EQ(driver.Record().outcome, Outcome::UpToDate);
    EXPECT_TRUE(driver.Relaunch());
}

}  // namespace
}  // namespace Korvane::Updater
