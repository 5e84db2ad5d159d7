#include "RunOutcome.h"

#include "DurableFile.h"
#include "FileChecks.h"
#include "JsonString.h"
#include "Log.h"
#include "Utf8Paths.h"
#include "core/SafeFileName.h"
#include "release/OutcomeReport.h"
#include "release/UtcTime.h"
#include "web/ResponseHeaders.h"

#include <boost/filesystem/operations.hpp>

namespace Korvane::Updater {

// The engine's own reason goes first. With None the status decides: DownloadError gives
// DownloadFailed, and the rest, such as a product still Unknown, give NoAnswer. The switch has no
// default, so a compiler that checks enum switches can point out a reason that has no case.
Outcome FailureOutcome(const UpdateManager::ProductProgress& progress) {
    switch (progress.failure) {
    case UpdateManager::UpdateFailure::NoUserFolder:
        return Outcome::NoUserFolder;
    case UpdateManager::UpdateFailure::ReleaseRefused:
        return Outcome::ReleaseRefused;
    case UpdateManager::UpdateFailure::DownloadFailed:
        return Outcome::DownloadFailed;
    case UpdateManager::UpdateFailure::VerificationFailed:
        return Outcome::VerificationFailed;
    case UpdateManager::UpdateFailure::InstallFailed:
        return Outcome::InstallFailed;
    case UpdateManager::UpdateFailure::ServerBusy:
        return Outcome::ServerBusy;
    case UpdateManager::UpdateFailure::None:
        break;
    }
    return progress.status == UpdateManager::ProductStatus::DownloadError ? Outcome::DownloadFailed : Outcome::NoAnswer;
}

Outcome CheckOutcome(const std::optional<UpdateManager::ProductProgress>& progress) {
    if (!progress) {
        return Outcome::NoAnswer;
    }
    switch (progress->status) {
    case UpdateManager::ProductStatus::UpToDate:
        return Outcome::UpToDate;
    case UpdateManager::ProductStatus::UnsupportedOS:
        return Outcome::UnsupportedPlatform;
    case UpdateManager::ProductStatus::Unknown:
    case UpdateManager::ProductStatus::Error:
    case UpdateManager::ProductStatus::DownloadError:
        return FailureOutcome(*progress);
    // Every status not named above counts as an update on offer, so a status added to the engine
    // lands here until it gets a case of its own.
    default:
        return Outcome::UpdateAvailable;
    }
}

ReportFacts ReportFactsOf(const UpdateManager::ProductProgress& progress) {
    ReportFacts facts;
    facts.channel = progress.track;
    // An unset route leaves the default "none" in place, and any route other than Patch counts as
    // "full".
    if (progress.download_route) {
        facts.transfer = *progress.download_route == UpdateManager::RouteKind::Patch ? "delta" : "full";
    }
    facts.documentRead = progress.document_read;
    facts.report = progress.report;
    return facts;
}

// The name is looked up by the number, so an enum value and its entry among the code names have to
// change together.
const char* OutcomeName(Outcome outcome) { return UpdateManager::OutcomeCodeName(static_cast<int>(outcome)); }

const char* RunStepName(RunStep step) {
    switch (step) {
    case RunStep::Query:
        return "query";
    case RunStep::Download:
        return "download";
    case RunStep::Install:
        return "install";
    }
    // Reached only by a value that is none of the enumerators.
    return "unknown";
}

std::string RunRecordJson(const RunRecord& record, bool brief) {
    // The SKU and the versions come from outside and go through JsonString, which also supplies
    // their quotes. The outcome and step names are put between quotes as they are, so they must
    // not contain a quote or a backslash. Both forms begin with these five members in this order.
    std::string json = "{\"sku\":" + JsonString(record.sku) + ",\"installed\":" + JsonString(record.installed) +
                       ",\"selected\":" + JsonString(record.selected) + ",\"outcome\":\"" +
                       OutcomeName(record.outcome) + "\",\"code\":" + std::to_string(static_cast<int>(record.outcome));
    if (!brief) {
        // A missing exit code is written as a bare null, which keeps it apart from 0, the code of
        // an installer that ended with success. The std::string around the step's name is needed
        // because two C strings cannot be joined with +.
        json += ",\"step\":\"" + std::string(RunStepName(record.step)) + "\",\"installer_exit_code\":" +
                (record.installerExitCode ? std::to_string(*record.installerExitCode) : std::string("null")) +
                ",\"duration_ms\":" + std::to_string(record.duration.count()) + ",\"time\":" +
                JsonString(UpdateManager::UtcTimeText(record.end));
    }
    return json + "}";
}

std::string OutcomeFilePath(const std::string& stateFolder, const std::string& sku) {
    return stateFolder + "/last-outcome-" + UpdateManager::SafeFileName(sku) + ".json";
}

bool WriteOutcomeFile(const std::string& stateFolder, const RunRecord& record) {
    const std::string path = OutcomeFilePath(stateFolder, record.sku);
    const std::string error = ReplaceFileDurably(path, RunRecordJson(record) + "\n");
    if (!error.empty()) {
        Log("update_manager", LOG_ERROR, "Could not write the outcome file ", path, ": ", error);
        return false;
    }
    return true;
}

std::string NotBeforeFilePath(const std::string& stateFolder, const std::string& sku) {
    return stateFolder + "/not-before-" + UpdateManager::SafeFileName(sku);
}

bool WriteNotBefore(const std::string& stateFolder, const std::string& sku, std::time_t until) {
    const std::string path = NotBeforeFilePath(stateFolder, sku);
    // The newline added here is taken off again by ReadNotBefore before it parses the time.
    const std::string error = ReplaceFileDurably(path, UpdateManager::UtcTimeText(until) + "\n");
    if (!error.empty()) {
        Log("update_manager", LOG_ERROR, "Could not write ", path, ": ", error);
        return false;
    }
    return true;
}

std::optional<std::time_t> ReadNotBefore(const std::string& stateFolder, const std::string& sku, std::time_t now) {
    const std::string path = NotBeforeFilePath(stateFolder, sku);
    // A time is one short line; a longer file is not one of ours.
    const std::optional<std::string> start = UpdateManager::FileStart(path, 64);
    if (!start) {
        return std::nullopt;
    }
    std::string text = *start;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    const std::optional<std::time_t> until = UpdateManager::ParseUtcTime(text);
    if (until && *until > now && *until - now <= UpdateManager::kServerBusyLimit.count()) {
        return until;
    }
    boost::system::error_code ignored;
    boost::filesystem::remove(SystemPath(path), ignored);
    return std::nullopt;
}

}  // namespace Korvane::Updater
