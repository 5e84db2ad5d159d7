// Every transition of a product's status, one row each, driven by the events of
// ProductUpdate alone: no server, no downloader, no install thread.
#include "core/ProductUpdate.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace Korvane::UpdateManager;
using Korvane::Testing::TempFolder;
using S = ProductStatus;

// An installer whose download would lie in an empty temporary folder, so that a look
// on disk finds nothing.
class ProductUpdateTest : public ::testing::Test {
protected:
    // The path is set but the file is not created, so a case that needs a download on disk
    // describes it through OnDisk instead of writing one.
    ProductUpdateTest() { installer.installer_file = folder.Path() / "Setup.exe"; }

    // A fresh installer whose download would lie in the folder, at `from`, after `event`.
    Installer After(ProductStatus from, const std::function<void(ProductUpdate&)>& event) const {
        // A new Installer for each call keeps the table rows independent: no failure, byte count
        // or component state carries over from the row before. Only the download path comes from
        // the fixture.
        Installer fresh;
        fresh.installer_file = installer.installer_file;
        fresh.status = from;
        // ProductUpdate works on the installer it is given and keeps no result of its own, which
        // is why the outcome is read from `fresh` once the event has run.
        ProductUpdate update(fresh);
        event(update);
        return fresh;
    }

    // The hashes stay empty and no file is written under the path, so the state passed in is what
    // a test has to work with.
    InstallerComponent Component(const std::string& name, ProductStatus state) const {
        InstallerComponent component;
        component.url = "https://example.invalid/" + name;
        component.file = folder.Path() / name;
        component.state = state;
        return component;
    }

    // Declared before the installer, so the folder is destroyed after the object whose path points
    // into it.
    TempFolder folder;
    Installer installer;
};

// The facts that DownloadFound judges by, made up without touching the disk. With `components`
// true the verdict is also spread over the states of the installer's components, as
// ComponentStates shows; the default leaves them out.
DownloadOnDisk OnDisk(bool present, bool verified, std::uint64_t bytes = 0, bool components = false) {
    DownloadOnDisk disk;
    disk.present = present;
    disk.verified = verified;
    disk.bytes = bytes;
    disk.components = components;
    return disk;
}

// The outcomes in `components` belong to the installer's components by position, the first to
// components[0] and so on. The list may be shorter than the installer's, and it stays empty for a
// product without components.
InstallReport Report(InstallOutcome outcome, bool uninstall = false, std::vector<InstallOutcome> components = {}) {
    InstallReport report;
    report.outcome = outcome;
    report.uninstall = uninstall;
    report.components = std::move(components);
    return report;
}

// Each row puts a fresh installer in `from`, applies one event and compares the status with `to`.
// A row whose two statuses are equal proves that the event is ignored there, which matters as much
// as a change: "queued from elsewhere" must leave InstallerAvailable alone.
TEST_F(ProductUpdateTest, EveryTransition) {
    using Event = std::function<void(ProductUpdate&)>;
    // Judge takes the installed version first and the latest second. A latest of 0 has to be
    // caught before the comparison, since 1.0 would count as newer than 0 and the product would
    // pass for up to date instead of Unknown.
    const Event judgeNoLatest = [](ProductUpdate& u) { u.Judge("1.0", "1"); };  // one part packs to 0
    const Event judgeUpToDate = [](ProductUpdate& u) { u.Judge("2.0", "2.0"); };
    // With 2.0 newer than 1.0, Judge goes on to the disk. It finds no file in the empty folder, so
    // even InstallerAvailable falls back to UpdateNeeded.
    const Event judgeNothingOnDisk = [](ProductUpdate& u) { u.Judge("1.0", "2.0"); };
    // The partial and the verified file have the same 900 bytes, so the verified flag alone
    // decides between DownloadPaused and InstallerAvailable. An interrupted download keeps its
    // status on a partial file, but gives it up for a verified one.
    const Event partial = [](ProductUpdate& u) { u.DownloadFound(OnDisk(true, false, 900)); };
    const Event verified = [](ProductUpdate& u) { u.DownloadFound(OnDisk(true, true, 900)); };
    const Event nothing = [](ProductUpdate& u) { u.DownloadFound(OnDisk(false, false)); };
    // The versions are fixed at 1.0 against 2.0, leaving the three flags to decide. A missing
    // download folder outranks an unsupported platform: with both, the status is Error and not
    // UnsupportedOS. The flags are captured by value because the event runs after this lambda has
    // returned.
    const auto applied = [](bool supported, bool downloadFolder, bool refused) {
        return Event([=](ProductUpdate& u) { u.DescriptionApplied("1.0", "2.0", supported, downloadFolder, refused); });
    };
    // Nothing has to be downloaded when both versions are 2.0, so a missing folder does no harm
    // and the status is UpToDate. A refusal still gives Error, even though the product is current.
    const auto appliedUpToDate = [](bool downloadFolder, bool refused) {
        return Event([=](ProductUpdate& u) { u.DescriptionApplied("2.0", "2.0", true, downloadFolder, refused); });
    };
    // The downloader's own Complete changes nothing yet. The status stays DownloadInProgress until
    // DownloadCompleted says whether the file was recorded; if it was not, the disk is judged
    // again and an empty folder gives UpdateNeeded.
    const auto reported = [](DownloadStatus state) { return Event([=](ProductUpdate& u) { u.DownloadReported(state); }); };
    // An uninstall report has its own endings: success gives UninstallComplete, while a failure
    // leaves UninstallInProgress as it is. A failed install, by contrast, turns to Error.
    const auto finished = [](InstallReport report) {
        return Event([=](ProductUpdate& u) { u.InstallFinished(report); });
    };
    // The refusal rows depend on what the product is doing. From UpdateNeeded or UpToDate a
    // refusal gives Error. A running download keeps its status, and a paused download or an
    // install under way is judged by versions and disk, which here means UpdateNeeded.
    const struct {
        const char* what;
        ProductStatus from;
        Event event;
        ProductStatus to;
    } cases[] = {
        // What the versions and the disk say; a running download is never judged from disk.
        {"judge, latest not a version", S::Error, judgeNoLatest, S::Unknown},
        {"judge, latest not a version", S::InstallerAvailable, judgeNoLatest, S::Unknown},
        {"judge, up to date", S::UpdateNeeded, judgeUpToDate, S::UpToDate},
        {"judge, up to date after an install", S::InstallComplete, judgeUpToDate, S::UpToDate},
        {"judge, nothing downloaded", S::Error, judgeNothingOnDisk, S::UpdateNeeded},
        {"judge, downloaded file gone", S::InstallerAvailable, judgeNothingOnDisk, S::UpdateNeeded},
        {"judge, interrupted file gone", S::DownloadInterrupted, judgeNothingOnDisk, S::UpdateNeeded},
        {"judge, download running", S::DownloadInProgress, judgeNothingOnDisk, S::DownloadInProgress},
        {"judge, download running, latest unknown", S::DownloadInProgress, judgeNoLatest, S::DownloadInProgress},
        {"partial file", S::UpdateNeeded, partial, S::DownloadPaused},
        {"partial file after a verified one", S::InstallerAvailable, partial, S::DownloadPaused},
        {"partial file, interrupted", S::DownloadInterrupted, partial, S::DownloadInterrupted},
        {"partial file, paused", S::DownloadPaused, partial, S::DownloadPaused},
        {"verified file", S::UpdateNeeded, verified, S::InstallerAvailable},
        {"verified file, interrupted", S::DownloadInterrupted, verified, S::InstallerAvailable},
        {"nothing on disk", S::DownloadPaused, nothing, S::UpdateNeeded},

        // The product table update.
        {"description, update needed", S::Error, applied(true, true, false), S::UpdateNeeded},
        {"description, platform unsupported", S::Error, applied(false, true, false), S::UnsupportedOS},
        {"description, unsupported again", S::UnsupportedOS, applied(false, true, false), S::UnsupportedOS},
        {"description, no download folder", S::Error, applied(true, false, false), S::Error},
        {"description, no download folder, unsupported", S::Error, applied(false, false, false), S::Error},
        {"description, no download folder, up to date", S::Error, appliedUpToDate(false, false), S::UpToDate},
        {"description, refused", S::UpdateNeeded, applied(true, true, true), S::Error},
        {"description, refused, up to date", S::UpToDate, appliedUpToDate(true, true), S::Error},
        {"description, refused while downloading", S::DownloadInProgress, applied(true, true, true),
         S::DownloadInProgress},
        {"description, refused while paused, nothing on disk", S::DownloadPaused, applied(true, true, true),
         S::UpdateNeeded},
        {"description, refused while installing", S::InstallInProgress, applied(true, true, true), S::UpdateNeeded},

        // Downloads.
        {"launched", S::UpdateNeeded, [](ProductUpdate& u) { u.DownloadLaunched(); }, S::DownloadInProgress},
        {"launched again", S::DownloadError, [](ProductUpdate& u) { u.DownloadLaunched(); }, S::DownloadInProgress},
        {"stopped, interrupted", S::DownloadInterrupted, [](ProductUpdate& u) { u.DownloadStopped(); },
         S::DownloadPaused},
        {"stopped, running", S::DownloadInProgress, [](ProductUpdate& u) { u.DownloadStopped(); },
         S::DownloadInProgress},
        {"downloader starting", S::DownloadInProgress, reported(DownloadStatus::Starting), S::DownloadInProgress},
        {"downloader downloading", S::DownloadInProgress, reported(DownloadStatus::Downloading),
         S::DownloadInProgress},
        {"downloader interrupted", S::DownloadInProgress, reported(DownloadStatus::Interrupted),
         S::DownloadInterrupted},
        {"downloader paused", S::DownloadInProgress, reported(DownloadStatus::Paused), S::DownloadPaused},
        {"downloader failed", S::DownloadInProgress, reported(DownloadStatus::Error), S::DownloadError},
        {"downloader complete, not yet recorded", S::DownloadInProgress, reported(DownloadStatus::Complete),
         S::DownloadInProgress},
        {"download not the release's file", S::DownloadError, [](ProductUpdate& u) { u.ReleaseRefused(); }, S::Error},
        {"completed and recorded", S::DownloadInProgress,
         [](ProductUpdate& u) { u.DownloadCompleted(true, "1.0", "2.0"); }, S::InstallerAvailable},
        {"completed, not recorded, nothing on disk", S::DownloadInProgress,
         [](ProductUpdate& u) { u.DownloadCompleted(false, "1.0", "2.0"); }, S::UpdateNeeded},

        // Installs and uninstalls.
        {"install launched", S::InstallerAvailable, [](ProductUpdate& u) { u.InstallLaunched(); }, S::InstallerStart},
        {"install queued", S::InstallerStart, [](ProductUpdate& u) { u.Queued(); }, S::InstallInProgress},
        {"uninstall queued", S::UninstallerStart, [](ProductUpdate& u) { u.Queued(); }, S::UninstallInProgress},
        {"queued from elsewhere", S::InstallerAvailable, [](ProductUpdate& u) { u.Queued(); }, S::InstallerAvailable},
        {"queue full", S::InstallInProgress, [](ProductUpdate& u) { u.QueueRefused("1.0", "2.0"); }, S::UpdateNeeded},
        {"installed", S::InstallInProgress, finished(Report(InstallOutcome::Succeeded)), S::InstallComplete},
        {"install failed", S::InstallInProgress, finished(Report(InstallOutcome::Failed)), S::Error},
        {"installer missing", S::InstallInProgress, finished(Report(InstallOutcome::FileMissing)), S::UpdateNeeded},
        {"nothing run", S::InstallInProgress, finished(Report(InstallOutcome::NotRun)), S::InstallInProgress},
        {"uninstalled", S::UninstallInProgress, finished(Report(InstallOutcome::Succeeded, true)),
         S::UninstallComplete},
        {"uninstall failed", S::UninstallInProgress, finished(Report(InstallOutcome::Failed, true)),
         S::UninstallInProgress},
        {"refreshed after the install", S::InstallComplete, judgeUpToDate, S::UpToDate},
        {"refreshed after the uninstall", S::UninstallComplete, judgeNothingOnDisk, S::UpdateNeeded},
    };
    for (const auto& c : cases) {
        // Two rows can share their text, as the two for a latest that is not a version do, so the
        // message adds the starting status to tell them apart.
        EXPECT_EQ(After(c.from, c.event).status.load(), c.to) << c.what << ", from " << StatusName(c.from);
    }
}

// Why a product failed, and the wait a busy server asked for, come with its error.
TEST_F(ProductUpdateTest, AnErrorSaysWhy) {
    using Event = std::function<void(ProductUpdate&)>;
    using std::chrono::seconds;
    // Platform and folder are both fine here, so an Error can only come from the refusal or the
    // busy server. An empty optional means the server was not busy, while seconds(0) means it was
    // busy but named no wait, and still gives ServerBusy.
    const auto applied = [](bool refused, std::optional<seconds> busy) {
        return Event([=](ProductUpdate& u) { u.DescriptionApplied("1.0", "2.0", true, true, refused, busy); });
    };
    // The status is DownloadError in each case and only the reason differs: VerificationFailed
    // when refused, ServerBusy when a wait is given, DownloadFailed when neither is. No row sets
    // both.
    const auto failed = [](bool refused, std::optional<seconds> busy) {
        return Event([=](ProductUpdate& u) { u.DownloadReported(DownloadStatus::Error, refused, busy); });
    };
    // Rows without a failure state None and zero seconds too, so a reason or a wait left behind by
    // an event that was ignored would show.
    const struct {
        const char* what;
        ProductStatus from;
        Event event;
        ProductStatus to;
        UpdateFailure failure;
        seconds busyFor;
    } cases[] = {
        {"description, refused", S::UpdateNeeded, applied(true, std::nullopt), S::Error, UpdateFailure::ReleaseRefused,
         seconds(0)},
        {"description, server busy", S::UpdateNeeded, applied(false, seconds(60)), S::Error, UpdateFailure::ServerBusy,
         seconds(60)},
        {"description, server busy, no wait", S::UpToDate, applied(false, seconds(0)), S::Error,
         UpdateFailure::ServerBusy, seconds(0)},
        // A download under way is left to its own end.
        {"description, server busy while downloading", S::DownloadInProgress, applied(false, seconds(60)),
         S::DownloadInProgress, UpdateFailure::None, seconds(0)},
        {"download failed", S::DownloadInProgress, failed(false, std::nullopt), S::DownloadError,
         UpdateFailure::DownloadFailed, seconds(0)},
        {"download refused", S::DownloadInProgress, failed(true, std::nullopt), S::DownloadError,
         UpdateFailure::VerificationFailed, seconds(0)},
        {"download, server busy", S::DownloadInProgress, failed(false, seconds(30)), S::DownloadError,
         UpdateFailure::ServerBusy, seconds(30)},
    };
    for (const auto& c : cases) {
        // The whole installer is kept, so that status, reason and wait are all read from the same
        // run of the event.
        const Installer after = After(c.from, c.event);
        EXPECT_EQ(after.status.load(), c.to) << c.what;
        EXPECT_EQ(after.failure, c.failure) << c.what;
        EXPECT_EQ(after.server_busy_for, c.busyFor) << c.what;
    }
}

// The 17 values from 0 to 16 are cast to a status in turn, so each guard is also tested where it
// must say no. A status numbered above 16 is not reached unless the bound is raised.
TEST_F(ProductUpdateTest, Guards) {
    for (int value = 0; value <= 16; ++value) {
        const auto status = static_cast<ProductStatus>(value);
        installer.status = status;
        const ProductUpdate update(installer);
        // A failed, paused or interrupted download may be started again. DownloadInProgress is
        // missing from the list, which is what keeps a second download from starting beside a
        // running one.
        const bool downloadable = status == S::UpdateNeeded || status == S::WaitingForOtherDownloads ||
                                  status == S::DownloadPaused || status == S::DownloadInterrupted ||
                                  status == S::DownloadError;
        EXPECT_EQ(update.DownloadMayStart(), downloadable) << StatusName(status);
        EXPECT_EQ(update.InstallMayStart(), status == S::InstallerAvailable) << StatusName(status);
        // Busy overlaps with DownloadMayStart: a paused or interrupted download is busy and may
        // still be started. The two uninstall statuses, UninstallerStart and UninstallInProgress,
        // do not count as busy.
        const bool busy = status == S::DownloadInProgress || status == S::DownloadPaused ||
                          status == S::DownloadInterrupted || status == S::InstallerStart ||
                          status == S::InstallInProgress;
        EXPECT_EQ(update.Busy(), busy) << StatusName(status);
    }
}

// The bytes of a partial download are known only while it is partial; each judgement
// starts again from none.
TEST_F(ProductUpdateTest, DownloadedBytesFollowTheDisk) {
    // One update serves the whole test. The installer's fields are changed directly between its
    // events, and each event works from their current values.
    ProductUpdate update(installer);
    installer.status = S::UpdateNeeded;
    update.DownloadFound(OnDisk(true, false, 900));
    EXPECT_EQ(installer.downloaded_bytes, 900u);
    update.DownloadFound(OnDisk(true, true, 900));
    EXPECT_EQ(installer.downloaded_bytes, 900u);  // a verified file keeps what was counted
    // The judgement finds no file at the installer's path, so the 900 bytes counted before are
    // dropped.
    update.Judge("1.0", "2.0");
    EXPECT_EQ(installer.downloaded_bytes, 0u);
    // A count is planted next to a running download. Judge leaves that status alone, as the
    // transition table shows, yet must still clear the 55, so the count has to be reset before the
    // running download is passed over.
    installer.downloaded_bytes = 55;
    installer.status = S::DownloadInProgress;
    update.Judge("1.0", "2.0");
    EXPECT_EQ(installer.downloaded_bytes, 0u);
}

// A component is first judged alone by its hashes, address and file, then together with the
// product's download, and last by its own install outcome. The later steps build on the states the
// earlier ones leave, so their order matters.
TEST_F(ProductUpdateTest, ComponentStates) {
    // Listed from the description.
    const struct {
        // Equal hashes settle the matter as UpToDate. Otherwise the component needs both an
        // address and a file path to be UpdateNeeded; with either missing it is Unknown. An empty
        // installed hash simply counts as different from "h1".
        const char* what;
        std::string installed, expected, url;
        bool file;
        ProductStatus state;
    } listed[] = {
        {"installed", "h1", "h1", "https://example.invalid/a.zip", true, S::UpToDate},
        {"to download", "", "h1", "https://example.invalid/a.zip", true, S::UpdateNeeded},
        {"no address", "h0", "h1", "", true, S::Unknown},
        {"no download folder", "h0", "h1", "https://example.invalid/a.zip", false, S::Unknown},
    };
    for (const auto& c : listed) {
        InstallerComponent component;
        component.installed_hash = c.installed;
        component.expected_hash = c.expected;
        component.url = c.url;
        // An empty path is how a missing download folder shows in a component.
        component.file = c.file ? folder.Path() / "a.zip" : boost::filesystem::path();
        // No row expects Error, so a component that ComponentListed failed to judge would be
        // noticed.
        component.state = S::Error;
        ProductUpdate::ComponentListed(component);
        EXPECT_EQ(component.state, c.state) << c.what;
    }

    // Judged with the whole: every pending component is available, or none is.
    installer.components = {Component("base.zip", S::UpToDate), Component("a.zip", S::UpdateNeeded),
                            Component("b.zip", S::InstallerAvailable), Component("c.zip", S::Unknown)};
    ProductUpdate update(installer);
    installer.status = S::UpdateNeeded;
    // Pending means UpdateNeeded or InstallerAvailable. The verified download lifts a.zip to join
    // b.zip, while base.zip, already up to date, and c.zip, which is Unknown, are passed over.
    update.DownloadFound(OnDisk(true, true, 300, true));
    EXPECT_EQ(installer.status, S::InstallerAvailable);
    EXPECT_EQ(installer.components[0].state, S::UpToDate);
    EXPECT_EQ(installer.components[1].state, S::InstallerAvailable);
    EXPECT_EQ(installer.components[2].state, S::InstallerAvailable);
    EXPECT_EQ(installer.components[3].state, S::Unknown);
    // The same download, no longer verified, takes both pending components back to UpdateNeeded,
    // including b.zip, which had started out as available.
    update.DownloadFound(OnDisk(true, false, 300, true));
    EXPECT_EQ(installer.status, S::DownloadPaused);
    EXPECT_EQ(installer.components[1].state, S::UpdateNeeded);
    EXPECT_EQ(installer.components[2].state, S::UpdateNeeded);
    EXPECT_EQ(installer.components[3].state, S::Unknown);

    // Downloaded one by one, then installed: each component takes its own outcome.
    ProductUpdate::ComponentDownloaded(installer.components[1]);
    EXPECT_EQ(installer.components[1].state, S::InstallerAvailable);
    installer.status = S::InstallInProgress;
    // Outcomes are matched by position: a.zip succeeds and becomes InstallComplete, b.zip fails
    // and becomes Error, and NotRun leaves base.zip and c.zip alone. The product follows the
    // report's overall outcome, so one component's success does not keep it from Error.
    update.InstallFinished(Report(InstallOutcome::Failed, false,
                                  {InstallOutcome::NotRun, InstallOutcome::Succeeded, InstallOutcome::Failed,
                                   InstallOutcome::NotRun}));
    EXPECT_EQ(installer.status, S::Error);
    EXPECT_EQ(installer.components[0].state, S::UpToDate);
    EXPECT_EQ(installer.components[1].state, S::InstallComplete);
    EXPECT_EQ(installer.components[2].state, S::Error);
    EXPECT_EQ(installer.components[3].state, S::Unknown);

    // A missing file leaves its component as it was.
    installer.components[1].state = S::InstallerAvailable;
    // The failed install left the product in Error, so it is put back to installing before the
    // next report.
    installer.status = S::InstallInProgress;
    // Two outcomes for four components: the last two have no entry. The missing file sends the
    // product back to UpdateNeeded, since the installer has to be fetched again.
    update.InstallFinished(Report(InstallOutcome::FileMissing, false,
                                  {InstallOutcome::NotRun, InstallOutcome::FileMissing}));
    EXPECT_EQ(installer.status, S::UpdateNeeded);
    EXPECT_EQ(installer.components[1].state, S::InstallerAvailable);
}

}  // namespace
