#pragma once

#include "CommandLine.h"
#include "RunOutcome.h"
#include "platform/FileLock.h"

#include <chrono>
#include <optional>
#include <string>

namespace Korvane::Updater {

// One run of the updater for one product: its command line, its per-user state folder,
// the lock that makes it the only run for the product and user, and when it began.
struct ProductRun {
    CommandLineOptions options;
    // "" when there is no per-user folder.
    std::string stateFolder;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
    Platform::FileLock lock;
};

// What the run leaves to the entry routine once the application has ended.
struct RunEnd {
    RelaunchRequest relaunch;
    int exitCode = 0;
};

// The lock file of `sku` in `stateFolder`: "updater-<SKU>.lock", the SKU written as in
// OutcomeFilePath.
std::string LockFilePath(const std::string& stateFolder, const std::string& sku);

// Makes the per-user folders and takes the product's lock. Nothing when the run may go
// on; otherwise the exit code it ends with: another updater holds the lock (one line on
// "update_manager", its windows brought to the front where the system allows unless
// checking, its outcome report sent where the last document asked, nothing else
// touched: Outcome::AnotherUpdaterRunning), or there is no
// per-user folder or lock file (EndEarly with Outcome::NoUserFolder).
std::optional<int> TakeProductLock(ProductRun& run);

// When the server asked an earlier run not to be asked about the product before a time
// that has not come (ReadNotBefore): one line on "update_manager", the outcome
// ServerBusy recorded, and the run ends without asking: as EndEarly, or under --check
// with the brief record printed and its exit code answered. Nothing when the server may
// be asked.
std::optional<int> EndIfServerAskedToWait(const ProductRun& run);

// Completes `record` with the run's SKU, installed version, duration and end time, and
// writes it to the product's outcome file (when there is a state folder); answers the
// completed record. A server that answered busy in this run has its wait recorded
// (WriteNotBefore), and the run's outcome report is sent where a document asks for one
// (OutcomeReports.h).
RunRecord RecordOutcome(const ProductRun& run, RunRecord record);

// The process's exit code for an end with `outcome`: its code under --check and
// --exit-codes, otherwise `usual`.
int ExitCode(const ProductRun& run, Outcome outcome, int usual);

// Ends a run before any window was shown: records the outcome, starts the product again
// unless checking (the product was left whole), otherwise exits with ExitCode(..., 1).
[[noreturn]] void EndEarly(const ProductRun& run, const RunRecord& record);

// --check: asks the server about the product with every rule of an update, prints the
// brief record ("sku", "installed", "selected", "outcome", "code") as one line on
// standard output, records the outcome and answers its code: up to date, update
// available, or the failure's.
int CheckForUpdate(const ProductRun& run);

}  // namespace Korvane::Updater
