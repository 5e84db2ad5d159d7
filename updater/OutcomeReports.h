#pragma once

#include "release/OutcomeReport.h"
#include "release/ReleaseChoice.h"
#include "release/ReleaseDocument.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace Korvane::Updater {

// Outcome reports: when the vendor's document asks for them, each run ends by sending one
// GET to the report URL whose query says how it ended (OutcomeReportQuery), so that the
// host's access log keeps the record. Off unless the document asks.

// The file of `sku` in `stateFolder` that keeps where its runs report, as the last
// document accepted for it said: "report-<SKU>.json", the SKU written as in
// OutcomeFilePath, holding {"url": ..., "sample": ...}. Runs that read no document (no
// answer, a refused release, a busy server, another updater running) report there.
std::string ReportSettingsFilePath(const std::string& stateFolder, const std::string& sku);

// Keeps what a document accepted for `sku` said about reports: writes the file, or
// removes it when the document asks for none. False, with one error line, when it cannot.
bool KeepReportSettings(const std::string& stateFolder, const std::string& sku,
                        const std::optional<UpdateManager::ReleaseReport>& report);

// What was kept for `sku`; nothing when no file, or one that does not hold settings
// (read up to 4 KiB, read as the document's member is: ReadReleaseReport).
std::optional<UpdateManager::ReleaseReport> KeptReportSettings(const std::string& stateFolder, const std::string& sku);

// Whether an updater that asks the resources server at `server` may report to `url`: an
// http or https URL, and https when the server is asked over https (a report is no
// less private than the question).
bool ReportUrlAllowed(const std::string& url, const std::string& server);

// Whether this install reports under `sample` (basis points): its bucket for reports,
// RolloutBucket(id, "report"), lies below it. Without an id, only when every install
// reports.
bool InReportSample(const std::optional<UpdateManager::InstallId>& id, std::uint32_t sample);

// The report's request: `url` with the report's query added after '?' (or '&' when the
// URL has a query already; a fragment is dropped).
std::string ReportRequestUrl(const std::string& url, const UpdateManager::OutcomeReport& report);

// The longest a report may take, from its start.
constexpr std::chrono::milliseconds kReportDeadline{2000};

// The option that makes the updater program a report's sender (SendOutcomeReportNow):
// `updater --send-outcome-report URL`.
constexpr const char* kSendReportOption = "--send-outcome-report";

// Sends the report's GET to `url` from a process of its own, this program started
// with kSendReportOption, and returns at once: the run's end, its relaunch (which
// replaces this process) and its exit never wait for the report. False, with one line,
// when that process cannot be started.
bool SendOutcomeReport(const std::string& url);

// Sends a GET to the http or https `url` within kReportDeadline and drops the answer,
// whatever it is; never retried. False when no answer came.
bool SendOutcomeReportNow(const std::string& url);

}  // namespace Korvane::Updater
