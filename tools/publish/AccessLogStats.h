#pragma once

#include "release/OutcomeReport.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace Korvane::Tools {

// The outcome report one access-log line records: a GET whose target's query
// ReadOutcomeReportQuery reads, on a line in the common or combined format that nginx
// and Apache write (`HOST IDENT USER [TIME] "GET TARGET PROTOCOL" STATUS ...`), whatever
// the status (the host's answer does not matter). The report's texts must be UTF-8
// without control characters, since they are printed. Nothing for any other line.
std::optional<UpdateManager::OutcomeReport> ReportOfLogLine(std::string_view line);

// What the reports about one release say: the runs of one SKU and channel that selected
// one version ("" when none was).
struct ReleaseStats {
    std::string sku;
    std::string channel;
    std::string version;
    // Runs that set out to update: every outcome but up-to-date (0), update-available (2)
    // and another-updater-running (6).
    std::int64_t attempts = 0;
    std::int64_t installs = 0;   // installed (3) or installed-restart-needed (4)
    std::int64_t cancelled = 0;  // cancelled (5)
    // Every other attempt, by its outcome code.
    std::map<int, std::int64_t> failuresByCode;
    // The attempts' median and 95th-percentile duration (nearest rank); nothing without
    // attempts.
    std::optional<std::int64_t> medianMs;
    std::optional<std::int64_t> p95Ms;
    // Attempts that downloaded a patch, and those that downloaded the installer.
    std::int64_t deltas = 0;
    std::int64_t fulls = 0;

    std::int64_t Failures() const { return attempts - installs - cancelled; }
    // Failures per attempt, from 0 to 1; 0 without attempts.
    double FailureRate() const;
    // Deltas per download, from 0 to 1; nothing when no attempt downloaded anything.
    std::optional<double> DeltaShare() const;
};

// Reads access logs line by line and keeps per release what their reports say. Lines
// are read up to kLineLimit bytes; a longer one is skipped whole.
class AccessLogStats {
public:
    static constexpr std::size_t kLineLimit = 16 * 1024;

    // Keeps the reports about `sku` only, or about every SKU when it is empty.
    explicit AccessLogStats(std::string sku = "") : sku_(std::move(sku)) {}

    void AddLine(std::string_view line);
    // Reads the log file at `path`, plain or gzip-compressed (told by its first bytes).
    // Throws std::runtime_error naming the file when it cannot be opened or read whole.
    void AddFile(const std::string& path);

    std::int64_t Lines() const { return lines_; }
    std::int64_t Reports() const { return reports_; }
    // One entry per SKU, channel and version, in that order.
    std::vector<ReleaseStats> Releases() const;
    // The reports that selected `version`, over every SKU kept and every channel (sku and
    // channel empty).
    ReleaseStats Version(const std::string& version) const;

private:
    struct Tally {
        std::int64_t attempts = 0;
        std::int64_t installs = 0;
        std::int64_t cancelled = 0;
        std::map<int, std::int64_t> failuresByCode;
        // How many attempts took each duration (kept as a count: durations are whole
        // tenths of seconds, so there are few).
        std::map<std::int64_t, std::int64_t> durationsMs;
        std::int64_t deltas = 0;
        std::int64_t fulls = 0;

        void Add(const Tally& other);
    };
    static ReleaseStats Summary(std::string sku, std::string channel, std::string version, const Tally& tally);

    std::string sku_;
    std::int64_t lines_ = 0;
    std::int64_t reports_ = 0;
    std::map<std::tuple<std::string, std::string, std::string>, Tally> tallies_;
};

// Whether a candidate release fails more often than the release it is to replace.
struct Comparison {
    ReleaseStats candidate;
    ReleaseStats against;
    double marginPoints = 2;
    std::int64_t minCount = 500;
    // The candidate's failure rate less the other's, in percentage points.
    double differencePoints = 0;
    // The candidate has at least minCount attempts, fails by more than marginPoints more
    // often, and so much more often that chance is ruled out (one-sided test of two
    // proportions, z of at least 2.33: 1 % of equal releases would show as much).
    bool flagged = false;
    // Why it is or is not flagged, one line for the vendor.
    std::string verdict;
};

Comparison Compare(const AccessLogStats& stats, const std::string& candidate, const std::string& against,
                   double marginPoints, std::int64_t minCount);

// The releases as a table with a heading line, one line per release, columns separated
// by two spaces or more.
std::string StatsTable(const AccessLogStats& stats);
// The releases (and the comparison, when there is one) as one JSON object on one line.
std::string StatsJson(const AccessLogStats& stats, const std::optional<Comparison>& comparison);

}  // namespace Korvane::Tools
