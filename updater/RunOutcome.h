#pragma once

#include "core/ProductProgress.h"

#include <chrono>
#include <optional>
#include <string>

namespace Korvane::Updater {

// How a run of the updater ended: one stable code per end state. `--check` and
// `--exit-codes` make the process's exit code this code; every run records it in the
// outcome file. Code 1 stays what it always was: an unusable command line or no
// display, before any outcome exists.
enum class Outcome : int {
    UpToDate = 0,                // nothing newer than what is installed is offered
    UpdateAvailable = 2,         // --check: a newer release is offered
    Installed = 3,               // the installer ran and succeeded
    InstalledRestartNeeded = 4,  // it succeeded and the system must restart to finish
    Cancelled = 5,               // the window was closed before the update ended
    AnotherUpdaterRunning = 6,   // an updater for the same product and user runs already
    NoAnswer = 10,               // no usable answer from the resources server
    ReleaseRefused = 11,         // the release was refused: signature, expiry, names, sequence
    DownloadFailed = 12,         // the download broke off for good
    VerificationFailed = 13,     // the downloaded file is not the one the release names
    InstallFailed = 14,          // the installer did not start or ended with a failure code
    NoUserFolder = 15,           // no per-user folder to keep the download and state in
    UnsupportedPlatform = 16,    // the release does not run on this system
    ServerBusy = 17,             // the server answered busy, now or in a run whose wait is not over
};

// The outcome's name in the outcome file, on --check's line and in outcome reports
// (OutcomeCodeName: "up-to-date", "installed", ... "server-busy").
const char* OutcomeName(Outcome outcome);

// The outcome of a product whose update failed (status Error or DownloadError, or a
// product that never got a release: Unknown), as the engine tells why.
Outcome FailureOutcome(const UpdateManager::ProductProgress& progress);

// What a query alone tells of the product (nothing: missing from the engine's table):
// up to date, an update available, or why there is none to take.
Outcome CheckOutcome(const std::optional<UpdateManager::ProductProgress>& progress);

// Where a run was when it ended.
enum class RunStep { Query, Download, Install };
const char* RunStepName(RunStep step);  // "query", "download", "install"

// What a run learned for its outcome report (OutcomeReports.h).
struct ReportFacts {
    // The release's track: "stable", "candidate" or the channel's name; "" when none.
    std::string channel;
    // How the installer came in this run: "delta" (a patch), "full" (the installer, or
    // its compressed form) or "none" (nothing was downloaded).
    std::string transfer = "none";
    // Whether a document was accepted for the product, and where it asks runs to report.
    bool documentRead = false;
    std::optional<UpdateManager::ReleaseReport> report;
};

// The facts that `progress` shows.
ReportFacts ReportFactsOf(const UpdateManager::ProductProgress& progress);

// What one run did, as the product reads it on its next start.
struct RunRecord {
    std::string sku;
    Outcome outcome = Outcome::NoAnswer;
    RunStep step = RunStep::Query;
    std::string installed;  // the version the product said it has
    std::string selected;   // the release offered; "" when none was
    std::optional<int> installerExitCode;
    std::chrono::milliseconds duration{0};
    std::time_t end = 0;  // seconds since 1970
    // ServerBusy: how long the server asked not to be asked again; 0 when this run did
    // not ask it (an earlier run's wait was not over).
    std::chrono::seconds serverBusyFor{0};
    ReportFacts reportFacts;  // not in the outcome file
};

// The record as one line of JSON (no newline): "sku", "code", "outcome", "step",
// "installed", "selected", "installer_exit_code" (null when no installer ended),
// "duration_ms", "time" (RFC 3339 UTC). `--check` prints only "sku", "installed",
// "selected", "outcome" and "code" (`brief`).
std::string RunRecordJson(const RunRecord& record, bool brief = false);

// The outcome file of `sku` in `stateFolder`: "last-outcome-<SKU>.json", the SKU with
// every character a file name cannot hold written as '_'.
std::string OutcomeFilePath(const std::string& stateFolder, const std::string& sku);

// Replaces the outcome file of the record's SKU by the record (crash-safe: see
// ReplaceFileDurably). False, with one error line, when it cannot.
bool WriteOutcomeFile(const std::string& stateFolder, const RunRecord& record);

// The file of `sku` in `stateFolder` that holds the time before which the server is not
// to be asked about it: "not-before-<SKU>", the SKU written as in OutcomeFilePath, one
// line with an RFC 3339 UTC time.
std::string NotBeforeFilePath(const std::string& stateFolder, const std::string& sku);

// Records that the server asked not to be asked about `sku` before `until` (seconds
// since 1970), replacing what was recorded. False, with one error line, when it cannot.
bool WriteNotBefore(const std::string& stateFolder, const std::string& sku, std::time_t until);

// The time before which the server is not to be asked about `sku`, when one is recorded
// and `now` is before it. A recorded time that has passed, or that lies more than the
// longest wait a server can ask for (kServerBusyLimit) after `now` (the clock was set
// back, or the file is not ours), is removed.
std::optional<std::time_t> ReadNotBefore(const std::string& stateFolder, const std::string& sku, std::time_t now);

}  // namespace Korvane::Updater
