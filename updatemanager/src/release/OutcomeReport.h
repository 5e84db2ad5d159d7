#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace Korvane::UpdateManager {

// What an updater tells a vendor's report URL about one run, in one GET whose query is
// OutcomeReportQuery. Web servers' access logs keep the queries, and
// `updater-publish stats` reads them back with ReadOutcomeReportQuery.
struct OutcomeReport {
    std::string sku;
    std::string installed;  // the version the product said it has
    std::string selected;   // the release offered; "" when none
    // "stable", "candidate" (the rollout's candidate) or the name of the channel taken;
    // "" when no release was selected.
    std::string channel;
    int code = 0;               // the run's outcome code (OutcomeCodeName)
    std::string step;           // where the run ended: "query", "download" or "install"
    std::int64_t durationMs = 0;  // the run's duration (0 or more), rounded to 100 ms
    // "delta" (a patch made the installer), "full" (the installer or its compressed
    // form was downloaded) or "none" (nothing was downloaded in this run).
    std::string transfer;
    std::string os;       // the Windows version, "10.0.19045"
    std::string updater;  // the updater's version
};

// The longest value (decoded) that ReadOutcomeReportQuery takes, in bytes.
constexpr std::size_t kOutcomeReportValueLimit = 256;

// The query of the report's GET, without '?': "sku=…&installed=…&selected=…&channel=…
// &code=N&step=…&duration_ms=N&transfer=…&os=…&updater=…", in that order. Each value is
// percent-encoded: the RFC 3986 unreserved characters (A-Z a-z 0-9 - . _ ~) stay as they
// are, every other byte becomes %XX (uppercase hex).
std::string OutcomeReportQuery(const OutcomeReport& report);

// The report that `query` (without '?') holds: members NAME=VALUE joined by '&', in any
// order, unknown members ignored. Values are percent-decoded ('+' stays '+'). Nothing
// when `sku` is missing or empty, when `code` is missing, when `code` or `duration_ms` is
// not a plain decimal number (digits only) of at most an int's and an int64's range,
// when a known member comes twice, holds a bad escape (a '%' not followed by two hex
// digits) or a value longer than kOutcomeReportValueLimit bytes decoded. Reads `query`
// once, whatever its size, and allocates only the values kept. Any thread.
std::optional<OutcomeReport> ReadOutcomeReportQuery(std::string_view query);

// The outcome's name for `code`: 0 "up-to-date", 2 "update-available", 3 "installed",
// 4 "installed-restart-needed", 5 "cancelled", 6 "another-updater-running",
// 10 "no-answer", 11 "release-refused", 12 "download-failed", 13 "verification-failed",
// 14 "install-failed", 15 "no-user-folder", 16 "unsupported-platform",
// 17 "server-busy"; "unknown" for any other code.
const char* OutcomeCodeName(int code);

}  // namespace Korvane::UpdateManager
