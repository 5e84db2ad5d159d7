// A whole update without the window: server query, download, confirm file, silent
// install, completion events.
#include "UpdateManagerFixture.h"

#include "Environment.h"
#include "FileSizeLimit.h"
#include "JsonFile.h"
#include "WaitUntil.h"
#include "download/BackgroundDownloader.h"

#include <boost/filesystem.hpp>

#include <atomic>
#include <chrono>
#include <future>
#include <memory>

namespace Korvane::Testing {
namespace {

using UpdateManager::ProductStatus;

class UpdateFlowTest : public UpdateManagerTest {
protected:
    void SetUp() override { installer = ReadFile(ArgvRecorderPath()); }
    // Must stay above recordFile: members are initialised in declaration order, and recordFile
    // copies this path into the environment.
    std::string record = folder.File("installer-arguments.txt");
    ScopedVariable recordFile{"ARGV_RECORD_FILE", record};
    // No exit code is set at first; FailingInstallerEndsInError gives the variable a value once
    // its download is done.
    ScopedVariable exitCode{"ARGV_EXIT_CODE", std::nullopt};
    std::string installer;
    // The type equals the default one of Publish, AddProduct and Status, so all of them mean the
    // same product.
    const ProductKey key{"app", "soft"};
};

TEST_F(UpdateFlowTest, FromServerQueryToFinishedInstall) {
    Publish("app", "2.0", "Setup.exe", installer);
    // The settings are read, changed and put back whole. This has to come before AddProduct, which
    // queries the server at once; a header configured later would miss the single request checked
    // below.
    UpdateManager::UpdateSettings settings = manager->Settings();
    settings.request_headers = {{"X-Affinities", "staging"}};
    manager->Configure(settings);
    AddProduct("app");

    const auto queries = server.RequestsStartingWith("/api/");
    ASSERT_EQ(queries.size(), 1u);
    EXPECT_EQ(queries[0].target, "/api/resources/soft/app/windows/latest");
    EXPECT_EQ(queries[0].Header("X-Affinities"), "staging");
    EXPECT_EQ(Status("app"), ProductStatus::UpdateNeeded);
    // The number is the status as an integer: 2 is UpdateNeeded. The product's own event comes
    // before the one for the list.
    EXPECT_EQ(events->lines, (std::vector<std::string>{"changed app 2", "list"}));

    ASSERT_TRUE(manager->LaunchDownload(key, UpdateManager::kLaunchDownloadRestart));
    EXPECT_EQ(Status("app"), ProductStatus::DownloadInProgress);
    // Waits for the download to end in whatever way, not for success, so a failed download stops
    // the wait at once and the next line can show the last log line as the reason.
    ASSERT_TRUE(Pump([&] { return Status("app") != ProductStatus::DownloadInProgress; }));
    ASSERT_EQ(Status("app"), ProductStatus::InstallerAvailable) << log.Lines().back();
    // The space after 100 makes the prefix match the whole number. The exact list also proves that
    // completion is reported once.
    EXPECT_EQ(events->Starting("progress app 100 "), (std::vector<std::string>{"progress app 100 finished=1 interrupted=0"}));
    EXPECT_EQ(events->lines.back(), "changed app 8");
    EXPECT_EQ(log.Count("State for product app (soft) switch from download in progress to installer available"), 1u);

    boost::property_tree::ptree confirm;
    ReadJsonFile(Downloads("Setup.exe.confirm"), confirm);
    // The confirm file holds the size as text, and the checksum as 32 characters, the length of an
    // MD5 in hexadecimal.
    EXPECT_EQ(confirm.get<std::string>("size"), std::to_string(installer.size()));
    EXPECT_EQ(confirm.get<std::string>("checksum").size(), 32u);
    EXPECT_EQ(confirm.get<std::string>("extension"), ".exe");

    // Only marks the product as ready to install; the installer itself is started by a later
    // Update, which Pump runs.
    ASSERT_TRUE(manager->LaunchInstall(key, true, "", ""));
    EXPECT_EQ(Status("app"), ProductStatus::InstallerStart);
    // Drops the lines of the query and the download, so that the exact lists compared below hold
    // the install's events alone.
    events->lines.clear();
    // Waits for the event because the status cannot tell the end: it returns to UpdateNeeded, the
    // value it had before the download.
    ASSERT_TRUE(Pump([&] { return !events->Starting("installed").empty(); }));
    // The first line is the path the program was run from. A silent install adds the two switches,
    // and the empty extra argument adds no line.
    EXPECT_EQ(ReadFile(record), Downloads("Setup.exe") + "\n/VERYSILENT\n/NORESTART\n");
    // 9 -> 10 in Update, 11 when the install thread hands the command back; the refresh
    // then finds the installer gone (kept as the base of later patches) and the installed
    // version still older (2).
    EXPECT_EQ(events->Starting("changed"), (std::vector<std::string>{"changed app 10", "changed app 11"}));
    // AddProduct gave the installed version as 0.0 and running the recorder does not change that,
    // so 2.0 on the server still counts as newer.
    EXPECT_EQ(Status("app"), ProductStatus::UpdateNeeded);
    // The kept copy lies outside the download folder and is named by type and then sku, here soft
    // and app.
    EXPECT_EQ(ReadFile((state / "updater" / "state" / "base-soft_app").string()), installer);
    // The installer succeeded, so the install did, whatever version the product reports.
    EXPECT_EQ(events->Starting("installed"), (std::vector<std::string>{"installed app succeeded=1 uninstall=0"}));
    EXPECT_EQ(log.Count("Installation of app" + Downloads("Setup.exe") + " complete with status install complete"), 1u);
    EXPECT_EQ(log.Count("Install of product 'soft/app' succeeded"), 1u);
    EXPECT_EQ(log.Count("failed or was cancelled"), 0u);

    // Cancelling is accepted although no download is running. It leaves neither the installer nor
    // its confirm file behind, and the status stays as it was.
    ASSERT_TRUE(manager->CancelDownload(key));
    EXPECT_FALSE(boost::filesystem::exists(Downloads("Setup.exe")));
    EXPECT_FALSE(boost::filesystem::exists(Downloads("Setup.exe.confirm")));
    EXPECT_EQ(Status("app"), ProductStatus::UpdateNeeded);
}

TEST_F(UpdateFlowTest, FailingInstallerEndsInError) {
    Publish("app", "2.0", "Setup.exe", installer);
    AddProduct("app");
    ASSERT_TRUE(manager->LaunchDownload(key, UpdateManager::kLaunchDownloadRestart));
    ASSERT_TRUE(Pump([&] { return Status("app") == ProductStatus::InstallerAvailable; }));
    // Set before LaunchInstall because the installer reads it from the environment it is started
    // with. The nonzero code alone turns the same run into a failure.
    SetVariable("ARGV_EXIT_CODE", "3010");
    ASSERT_TRUE(manager->LaunchInstall(key, true, "/LOG", ""));
    ASSERT_TRUE(Pump([&] { return !events->Starting("installed").empty(); }));
    // The extra argument comes after the switches of the silent install, so the order in the
    // record matters.
    EXPECT_EQ(ReadFile(record), Downloads("Setup.exe") + "\n/VERYSILENT\n/NORESTART\n/LOG\n");
    // Status 16 is what the log line below calls error. It is looked up in the event lines because
    // the refresh after the install may already have replaced it in the product.
    EXPECT_EQ(events->Starting("changed app 16").size(), 1u);
    EXPECT_EQ(log.Count("complete with status error"), 1u);
    EXPECT_EQ(events->Starting("installed"), (std::vector<std::string>{"installed app succeeded=0 uninstall=0"}));
    EXPECT_EQ(log.Count("Install of product 'soft/app' failed or was cancelled"), 1u);
}

// A second launch while the install runs is refused, even after a refresh that finds
// the verified installer on disk: the installer runs once, with the first arguments.
TEST_F(UpdateFlowTest, LaunchInstallDuringTheInstallIsRefused) {
    Publish("app", "2.0", "Setup.exe", installer);
    AddProduct("app");
    ASSERT_TRUE(manager->LaunchDownload(key, UpdateManager::kLaunchDownloadRestart));
    ASSERT_TRUE(Pump([&] { return Status("app") == ProductStatus::InstallerAvailable; }));
    const std::string release = folder.File("release");
    // The recorder writes its arguments and then stays alive until this file exists, which keeps
    // the install in progress for as long as the test needs.
    ScopedVariable hold{"ARGV_WAIT_FILE", release};
    ASSERT_TRUE(manager->LaunchInstall(key, false, "/FIRST", ""));
    // The record appears only once the installer process is running, so the refusals below are
    // tested against a live install and not just a pending one.
    ASSERT_TRUE(Pump([&] { return boost::filesystem::exists(record); }));
    ASSERT_EQ(Status("app"), ProductStatus::InstallInProgress);

    // The refresh itself is accepted. The verified file on disk would otherwise mean
    // InstallerAvailable, and that status would open the way to a second launch.
    ASSERT_TRUE(manager->RefreshProduct(key));
    EXPECT_EQ(Status("app"), ProductStatus::InstallInProgress);
    EXPECT_FALSE(manager->LaunchInstall(key, false, "/SECOND", ""));
    EXPECT_FALSE(manager->LaunchDownload(key, 0));
    EXPECT_EQ(log.Count("Attempt to launch installer for app (app) but its install is in progress."), 1u);
    // Lets the waiting installer end, so that the install can complete.
    WriteFile(release, "");
    ASSERT_TRUE(Pump([&] { return !events->Starting("installed").empty(); }));
    // One more round of both steps after the end: a second launch that had been queued in spite of
    // the refusal would show up in the record, the log or the events.
    manager->Update();
    manager->ProcessCompletedInstalls();
    // A launch that is not silent passes the extra argument only, without the two switches.
    EXPECT_EQ(ReadFile(record), Downloads("Setup.exe") + "\n/FIRST\n");
    EXPECT_EQ(log.Count("Installation of app"), 1u);
    EXPECT_EQ(events->Starting("installed").size(), 1u);
}

// The refresh after an install asks the server on a thread of its own: the install's
// outcome is reported while the server still holds the query, a later step applies
// the answer, and a manager destroyed during such a query ends it instead of waiting.
TEST_F(UpdateFlowTest, RefreshAfterAnInstallDoesNotWaitForTheServer) {
    Publish("app", "2.0", "Setup.exe", installer);
    AddProduct("app");
    ASSERT_TRUE(manager->LaunchDownload(key, UpdateManager::kLaunchDownloadRestart));
    ASSERT_TRUE(Pump([&] { return Status("app") == ProductStatus::InstallerAvailable; }));
    // The route handler runs on the server's side and the server, a fixture member, outlives this
    // function's locals. Shared ownership keeps the flag valid even when a failed ASSERT returns
    // early.
    auto answer = std::make_shared<std::atomic<bool>>(false);
    const std::string document = ProductDocument("app", "3.0", server.Url("/files/Setup3.exe"), installer);
    // Replaces the answer with version 2.0 only now, after the download, so the next query to meet
    // it is the refresh that follows the install.
    server.Route(ResourcesPath("app"), [answer, document](const ReceivedRequest&) {
        WaitUntil([&] { return answer->load(); });
        return Respond(200, document);
    });

    ASSERT_TRUE(manager->LaunchInstall(key, true, "", ""));
    ASSERT_TRUE(Pump([&] { return !events->Starting("installed").empty(); }));
    // The three checks belong together: the outcome is already reported, the query is still open,
    // and the product keeps the old description until an answer is applied.
    EXPECT_TRUE(manager->Refreshing(key));
    EXPECT_EQ(manager->GetProduct(key).description.latest_version, "2.0");
    EXPECT_EQ(events->Starting("installed"), (std::vector<std::string>{"installed app succeeded=1 uninstall=0"}));

    answer->store(true);
    // The answer is taken over by a later step on this thread, so the test has to go on pumping
    // after it releases the server.
    ASSERT_TRUE(Pump([&] { return !manager->Refreshing(key); }));
    EXPECT_EQ(manager->GetProduct(key).description.latest_version, "3.0");
    EXPECT_EQ(Status("app"), ProductStatus::UpdateNeeded);  // the new release is not downloaded yet

    server.Route(ResourcesPath("app"), [](const ReceivedRequest&) {
        Reply stalled = Respond(200, "{}");
        stalled.headDelay = std::chrono::minutes(5);  // ended early when the server goes
        return stalled;
    });
    // The count taken beforehand lets the wait below see the new request arrive, so the manager is
    // destroyed while its query is really open.
    const std::size_t asked = server.RequestsStartingWith("/api/").size();
    ASSERT_TRUE(manager->RefreshProductInBackground(key));
    ASSERT_TRUE(WaitUntil([&] { return server.RequestsStartingWith("/api/").size() == asked + 1; }));
    // The event log unregisters itself from the manager in its destructor and therefore has to go
    // first.
    events.reset();
    // Runs on another thread so that the wait can be timed: 20 seconds is far less than the five
    // minutes the server stalls. The future of std::async still joins when it goes out of scope,
    // so a slow teardown fails the check and then holds the test until it ends.
    auto destroyed = std::async(std::launch::async, [&] { manager.reset(); });
    EXPECT_EQ(destroyed.wait_for(std::chrono::seconds(20)), std::future_status::ready);
}

TEST_F(UpdateFlowTest, InterruptedDownloadResumesWithOverlap) {
    const std::string content(100000, 'x');
    Publish("app", "2.0", "Setup.exe", content);
    server.Route("/files/Setup.exe", [&content](const ReceivedRequest& request) {
        Reply reply = ServeContent(content, request);
        if (!request.HasHeader("Range")) {
            // Only a request without a Range header is cut off, so the resumed one can run to its
            // end.
            reply.closeAfter = 40000;  // the first attempt breaks off
        }
        return reply;
    });
    AddProduct("app");
    ASSERT_TRUE(manager->LaunchDownload(key, UpdateManager::kLaunchDownloadRestart));
    ASSERT_TRUE(Pump([&] { return Status("app") != ProductStatus::DownloadInProgress; }));
    ASSERT_EQ(Status("app"), ProductStatus::DownloadInterrupted);
    // 40000 of 100000 bytes arrived, a progress of 0.4.
    EXPECT_EQ(events->Starting("progress app 0.4 finished=0 interrupted=1").size(), 1u);

    // Without the restart flag the partial file is kept and continued.
    ASSERT_TRUE(manager->LaunchDownload(key, 0));
    ASSERT_TRUE(Pump([&] { return Status("app") != ProductStatus::DownloadInProgress; }));
    EXPECT_EQ(Status("app"), ProductStatus::InstallerAvailable);
    const auto downloads = server.RequestsStartingWith("/files/");
    ASSERT_EQ(downloads.size(), 2u);
    // The resumed request steps back 32768 bytes into the part already kept: 40000 - 32768 = 7232.
    EXPECT_EQ(downloads[1].Header("Range"), "bytes=7232-");
    EXPECT_EQ(ReadFile(Downloads("Setup.exe")), content);
}

// A transfer that turns too slow is interrupted like a broken one and resumed from
// what it kept; the resumed file verifies.
TEST_F(UpdateFlowTest, TooSlowDownloadResumesFromItsKeptPart) {
    const std::string content(100000, 'z');
    Publish("app", "2.0", "Setup.exe", content);
    server.Route("/files/Setup.exe", [content](const ReceivedRequest& request) {
        Reply reply = ServeContent(content, request);
        if (!request.HasHeader("Range")) {
            // The first 40000 bytes come at full speed, then 100 bytes a second against the 1024
            // configured below.
            reply.throttleFrom = 40000;  // then a drip far below the least speed
            reply.bytesPerSecond = 100;
        }
        return reply;
    });
    UpdateManager::UpdateSettings settings = manager->Settings();
    // A low limit and a window of one second make the download give up soon after the drip begins.
    settings.download_low_speed_bytes = 1024;
    settings.download_low_speed_window = std::chrono::seconds(1);
    manager->Configure(settings);
    AddProduct("app");
    ASSERT_TRUE(manager->LaunchDownload(key, UpdateManager::kLaunchDownloadRestart));
    ASSERT_TRUE(Pump([&] { return Status("app") != ProductStatus::DownloadInProgress; }));
    ASSERT_EQ(Status("app"), ProductStatus::DownloadInterrupted);
    // The line is matched in two pieces because the byte count between them depends on timing.
    EXPECT_EQ(log.Count("Response to /files/Setup.exe abandoned after "), 1u);
    EXPECT_EQ(log.Count(" bytes: too slow (direct)"), 1u);
    EXPECT_FALSE(boost::filesystem::exists(Downloads("Setup.exe.confirm")));
    // The size is measured, as some dripped bytes may follow the first 40000. With 40100 bytes
    // kept, for instance, the resumed request would start at 40100 - 32768 = 7332. The lower bound
    // checked next also keeps that unsigned subtraction from wrapping.
    const std::uintmax_t kept = boost::filesystem::file_size(Downloads("Setup.exe"));
    ASSERT_GE(kept, 40000u);
    ASSERT_LT(kept, content.size());

    // The retry the updater makes for an interrupted download.
    ASSERT_TRUE(manager->LaunchDownload(key, 0));
    ASSERT_TRUE(Pump([&] { return Status("app") != ProductStatus::DownloadInProgress; }));
    EXPECT_EQ(Status("app"), ProductStatus::InstallerAvailable) << log.Lines().back();
    const auto downloads = server.RequestsStartingWith("/files/");
    ASSERT_EQ(downloads.size(), 2u);
    EXPECT_FALSE(downloads[0].HasHeader("Range"));
    EXPECT_EQ(downloads[1].Header("Range"), "bytes=" + std::to_string(kept - UpdateManager::RESUME_BACKOFF) + "-");
    EXPECT_EQ(log.Count("State for product app (soft) switch from download in progress to download interrupted"), 1u);
    EXPECT_EQ(log.Count("State for product app (soft) switch from download in progress to installer available"), 1u);
    EXPECT_EQ(ReadFile(Downloads("Setup.exe")), content);
    EXPECT_TRUE(boost::filesystem::exists(Downloads("Setup.exe.confirm")));
}

TEST_F(UpdateFlowTest, DownloadEndingsBecomeStatuses) {
    Publish("app", "2.0", "Setup.exe", std::string(1000000, 'y'));
    // Replaces the file that Publish served, while the product's description stays valid; only the
    // download fails.
    server.Route("/files/Setup.exe", [](const ReceivedRequest&) { return Respond(404, "gone"); });
    AddProduct("app");
    ASSERT_TRUE(manager->LaunchDownload(key, UpdateManager::kLaunchDownloadRestart));
    ASSERT_TRUE(Pump([&] { return Status("app") != ProductStatus::DownloadInProgress; }));
    EXPECT_EQ(Status("app"), ProductStatus::DownloadError);
    EXPECT_EQ(log.Count("State for product app (soft) switch from download in progress to download error"), 1u);

    // A slow transfer stopped by its owner is paused, its partial file kept.
    Reply slow = Respond(200, std::string(1000000, 'y'));
    // At this rate the million bytes take about five seconds, which leaves time to stop the
    // transfer part way.
    slow.bytesPerSecond = 200000;
    server.Route("/files/Setup.exe", [slow](const ReceivedRequest&) { return slow; });
    ASSERT_TRUE(manager->LaunchDownload(key, 0));  // status 7: cancelled first, then started
    // Past 0.02, about 20000 bytes, there is surely a partial file to keep.
    ASSERT_TRUE(Pump([&] { return manager->GetProduct(key).downloader->GetProgress() > 0.02; }));
    ASSERT_TRUE(manager->StopDownload(key));
    ASSERT_TRUE(Pump([&] { return Status("app") != ProductStatus::DownloadInProgress; }));
    EXPECT_EQ(Status("app"), ProductStatus::DownloadPaused);
    manager->Update();  // a paused product follows the files on disk
    EXPECT_EQ(Status("app"), ProductStatus::DownloadPaused);
    EXPECT_TRUE(boost::filesystem::exists(Downloads("Setup.exe")));
    // Compared with the file itself, since the point at which the transfer stops differs from run
    // to run.
    EXPECT_EQ(manager->GetProduct(key).installer.downloaded_bytes, boost::filesystem::file_size(Downloads("Setup.exe")));
}

// The confirm file is the first thing written after the download: with files limited
// to a few bytes its write breaks off part way (EFBIG).
TEST_F(UpdateFlowTest, UnwritableConfirmFileLeavesTheDownloadUnconfirmed) {
    Publish("app", "2.0", "Setup.exe", installer);
    AddProduct("app");
    ASSERT_TRUE(manager->LaunchDownload(key, 0));
    const UpdateManager::BackgroundDownloader& downloader = *manager->GetProduct(key).downloader;
    // Uses WaitUntil and not Pump: Pump calls Update, which would take the finished download and
    // write the confirm file before the size limit is in place.
    ASSERT_TRUE(WaitUntil([&] { return downloader.GetStatus() == UpdateManager::DownloadStatus::Complete; }));
    {
        const ScopedFileSizeLimit tiny(16);
        // Without a working limit the write would succeed and the checks below would fail for an
        // unrelated reason.
        ASSERT_TRUE(tiny.Active());
        manager->Update();  // takes the finished download and writes its confirm file
    }

    EXPECT_EQ(log.Count("Failed to write confirm file " + Downloads("Setup.exe.confirm") + "(write error)"), 1u);
    // The part written before the error is removed, so no broken confirm file can be read later.
    EXPECT_FALSE(boost::filesystem::exists(Downloads("Setup.exe.confirm")));
    EXPECT_EQ(Status("app"), ProductStatus::DownloadPaused);
    EXPECT_TRUE(events->Starting("progress app 100 ").empty());
    // The whole file is there and counted, yet without its confirm file the product is merely
    // paused and no completion is reported.
    EXPECT_EQ(manager->GetProduct(key).installer.downloaded_bytes, installer.size());
    EXPECT_EQ(ReadFile(Downloads("Setup.exe")), installer);

    // Later steps do not take the file on disk for a verified download either.
    manager->Update();
    EXPECT_EQ(Status("app"), ProductStatus::DownloadPaused);
    EXPECT_FALSE(manager->LaunchInstall(key, true, "", ""));
    // No record means that the installer never ran.
    EXPECT_FALSE(boost::filesystem::exists(record));
}

}  // namespace
}  // namespace Korvane::Testing
