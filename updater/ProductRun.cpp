/*
 * Takes one run of the updater for one product from its lock to its recorded end. TakeProductLock
 * comes first, because it sets run.stateFolder, and the later steps read or write their files only
 * when that is not empty. RecordOutcome completes the record, writes it and sends the report; a
 * run that finds the lock held skips it and only reports. EndEarly leaves the process without
 * returning, while the other ends hand an exit code back to the caller.
 */
#include "ProductRun.h"

#include "DeploymentSettings.h"
#include "Log.h"
#include "LogText.h"
#include "OutcomeReports.h"
#include "UserFolders.h"
#include "core/SafeFileName.h"
#include "core/StateFiles.h"
#include "core/TlsSetUp.h"
#include "core/UpdateManager.h"
#include "platform/Display.h"
#include "platform/OsVersion.h"
#include "release/UtcTime.h"
#include "web/UserAgent.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <utility>

namespace Korvane::Updater {

namespace {

const char* const kChannel = "update_manager";

RunRecord NoUserFolder() {
    RunRecord record;
    record.outcome = Outcome::NoUserFolder;
    return record;
}

// `record` with the run's SKU, installed version, duration and end time.
RunRecord Completed(const ProductRun& run, RunRecord record) {
    record.sku = run.options.sku;
    record.installed = run.options.installedVersion;
    // The duration comes from the steady clock, so setting the system's clock during the run
    // cannot distort it; the end is a calendar time and needs the system clock.
    record.duration =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - run.started);
    record.end = std::time(nullptr);
    return record;
}

// The system's version for a report: "10.0.19045" on Windows, the kernel's name and
// release elsewhere.
std::string ReportedSystem() {
    const std::string system = Platform::OsDescription();
    const std::string windows = "Windows ";
    return system.rfind(windows, 0) == 0 ? system.substr(windows.size()) : system;
}

// Sends the run's outcome report where the document read in this run asks for it
// (keeping that for later runs), or else where the last one accepted asked; nothing
// when none asks, the URL is not allowed or this install is outside the sample.
void ReportOutcome(const std::string& stateFolder, const ProductRun& run, const RunRecord& record) {
    const ReportFacts& facts = record.reportFacts;
    // The settings are kept before any test below, so a run outside the sample, or one whose URL
    // is not allowed, still updates them for later runs.
    if (facts.documentRead) {
        KeepReportSettings(stateFolder, record.sku, facts.report);
    }
    // A document read in this run decides alone: when it asks for no reports, the kept file is not
    // consulted.
    const std::optional<UpdateManager::ReleaseReport> settings =
        facts.documentRead ? facts.report : KeptReportSettings(stateFolder, record.sku);
    if (!settings) {
        return;
    }
    // Kept settings are tested as well, because this run may ask another server than the run that
    // kept them.
    if (!ReportUrlAllowed(settings->url, ResourcesServer(run.options.server))) {
        Log(kChannel, LOG_WARNING, "No outcome report: the report URL must use https as the resources server does");
        return;
    }
    if (!InReportSample(UpdateManager::ReadInstallId(stateFolder), settings->sample)) {
        return;
    }
    UpdateManager::OutcomeReport report;
    report.sku = record.sku;
    report.installed = record.installed;
    report.selected = record.selected;
    report.channel = facts.channel;
    report.code = static_cast<int>(record.outcome);
    report.step = RunStepName(record.step);
    // Rounds to the nearest 100 ms in integers: 1249 becomes 1299 / 100 * 100 = 1200, and 1250
    // becomes 1300.
    report.durationMs = (record.duration.count() + 50) / 100 * 100;
    report.transfer = facts.transfer;
    report.os = ReportedSystem();
    report.updater = UpdateManager::UpdaterVersion();
    SendOutcomeReport(ReportRequestUrl(settings->url, report));
}

}  // namespace

std::string LockFilePath(const std::string& stateFolder, const std::string& sku) {
    return stateFolder + "/updater-" + UpdateManager::SafeFileName(sku) + ".lock";
}

std::optional<int> TakeProductLock(ProductRun& run) {
    const std::optional<UserFolders> folders = CreateUserFolders(kChannel);
    // EndEarly does not return, so below this test `folders` holds a value.
    if (!folders) {
        EndEarly(run, NoUserFolder());
    }
    const std::string path = LockFilePath(folders->state, run.options.sku);
    switch (run.lock.TryTake(path)) {
    case Platform::FileLock::Result::Taken:
        // Set only once the lock is taken. On the other paths it stays empty, and RecordOutcome
        // then writes no file and sends no report.
        run.stateFolder = folders->state;
        return std::nullopt;
    case Platform::FileLock::Result::Held: {
        Log(kChannel, LOG_NOTICE, "Another updater for ", LogText(run.options.sku),
            " is running; this one ends without changing anything");
        // ReportOutcome is called directly, since RecordOutcome is for the run that holds the lock
        // and its outcome file. No document was read here, so the kept settings are read but not
        // changed. Completed must run first: the settings file is found by the record's SKU.
        RunRecord held;
        held.outcome = Outcome::AnotherUpdaterRunning;
        ReportOutcome(folders->state, run, Completed(run, held));
        // The user who started this one sees the one at work instead.
        if (const std::optional<std::int64_t> holder = Platform::FileLock::Holder(path); holder && !run.options.check) {
            Platform::BringWindowsToFront(*holder);
        }
        // This code is returned whatever the options say; ExitCode is not asked.
        return static_cast<int>(Outcome::AnotherUpdaterRunning);
    }
    case Platform::FileLock::Result::Failed:
        break;
    }
    Log(kChannel, LOG_ERROR, "Cannot take the lock ", path, ": it cannot be opened or locked");
    EndEarly(run, NoUserFolder());
}

RunRecord RecordOutcome(const ProductRun& run, RunRecord record) {
    // Completing comes first, because the file names below need the record's SKU and the wait is
    // counted from its end time.
    record = Completed(run, std::move(record));
    if (!run.stateFolder.empty()) {
        WriteOutcomeFile(run.stateFolder, record);
        // An end of 1000 with a wait of 120 s records 1120. A wait of 0 comes from a run that did
        // not ask the server, and the time recorded earlier then stays as it is.
        if (record.outcome == Outcome::ServerBusy && record.serverBusyFor.count() > 0) {
            WriteNotBefore(run.stateFolder, record.sku, record.end + record.serverBusyFor.count());
        }
        ReportOutcome(run.stateFolder, run, record);
    }
    return record;
}

std::optional<int> EndIfServerAskedToWait(const ProductRun& run) {
    if (run.stateFolder.empty()) {
        return std::nullopt;
    }
    const std::optional<std::time_t> until = ReadNotBefore(run.stateFolder, run.options.sku, std::time(nullptr));
    if (!until) {
        return std::nullopt;
    }
    Log(kChannel, LOG_NOTICE, "The server asked not to be asked about ", LogText(run.options.sku), " before ",
        UpdateManager::UtcTimeText(*until), "; it is not asked");
    RunRecord busy;
    busy.outcome = Outcome::ServerBusy;
    if (!run.options.check) {
        EndEarly(run, busy);
    }
    // Only a --check run gets here, so ExitCode gives the outcome's code, 17, and the 0 passed as
    // the usual code goes unused.
    const RunRecord record = RecordOutcome(run, busy);
    std::cout << RunRecordJson(record, true) << std::endl;
    return ExitCode(run, record.outcome, 0);
}

int ExitCode(const ProductRun& run, Outcome outcome, int usual) {
    // The || binds tighter than the ?:, so either option selects the outcome's code: InstallFailed
    // with a usual code of 1 gives 14 with one of them and 1 with neither.
    return run.options.check || run.options.exitCodes ? static_cast<int>(outcome) : usual;
}

void EndEarly(const ProductRun& run, const RunRecord& record) {
    // Recorded before the relaunch, which may replace this process and never come back.
    RecordOutcome(run, record);
    if (!run.options.check) {
        Relaunch(run.options.relaunchArguments);
    }
    // _Exit runs no destructors or exit handlers and need not flush the C streams, so buffered
    // output is written out first.
    std::fflush(nullptr);
    std::_Exit(ExitCode(run, record.outcome, 1));
}

int CheckForUpdate(const ProductRun& run) {
    // Declared before the manager, so that it is destroyed after it and covers all of its
    // requests.
    const UpdateManager::TlsSetUp tls;
    UpdateManager::UpdateManager manager("", ResourcesServer(run.options.server));
    // The settings are applied before the product is added, so that they are in place when it is
    // asked about.
    ApplyDeploymentSettings(manager, run.options.affinity);
    const UpdateManager::ProductKey key{run.options.sku, "soft"};
    manager.AddProduct(UpdateManager::ProductInfo(key, key.sku, run.options.installedVersion, ""));
    const std::optional<UpdateManager::ProductProgress> progress = manager.Progress(key);
    RunRecord found;
    found.outcome = CheckOutcome(progress);
    // Without progress the outcome is NoAnswer, `selected` stays empty and no document counts as
    // read, so the report goes by the kept settings.
    if (progress) {
        found.selected = progress->version;
        found.serverBusyFor = progress->server_busy_for;
        found.reportFacts = ReportFactsOf(*progress);
    }
    const RunRecord record = RecordOutcome(run, found);
    std::cout << RunRecordJson(record, true) << std::endl;
    return ExitCode(run, record.outcome, 0);
}

}  // namespace Korvane::Updater
