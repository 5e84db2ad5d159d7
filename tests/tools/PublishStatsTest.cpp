// `updater-publish stats`: outcome reports read back from web servers' access logs, the
// statistics per release, and the check a vendor runs before widening a rollout, on a
// simulated fleet.
#include "AccessLogStats.h"
#include "ShellCommand.h"
#include "TempFolder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace Korvane::Testing {
namespace {

using Tools::AccessLogStats;
using Tools::ReleaseStats;
using UpdateManager::OutcomeReport;

// One access-log line of the report's GET, as nginx writes it in its combined format.
std::string NginxLine(const OutcomeReport& report, int status = 204) {
    // The line carries no newline, as AddLine takes it; tests that write log files add the newline
    // themselves.
    return "203.0.113.7 - - [18/Dec/2026:09:00:00 +0000] \"GET /report?" + UpdateManager::OutcomeReportQuery(report) +
           " HTTP/1.1\" " + std::to_string(status) + " 0 \"-\" \"updater/2.1.0\"";
}

OutcomeReport Report(const std::string& version, int code, std::int64_t durationMs = 1000,
                     const std::string& transfer = "full", const std::string& channel = "stable",
                     const std::string& sku = "app") {
    // The parameters are ordered by how often tests vary them, not as the struct's fields are.
    // `version` lands in the field read back as `selected`; the fields without a parameter stay
    // the same in all reports made here.
    return OutcomeReport{sku, "1.0", version, channel, code, "install", durationMs, transfer, "10.0.19045", "2.1.0"};
}

// Binary mode keeps gzip bytes and newlines exactly as given on any platform.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// `text` gzip-compressed, as logrotate leaves a log.
std::string Gzipped(const std::string& text) {
    // compressBound allows for zlib's own short wrapper; the extra 64 bytes leave room for the
    // longer gzip header and trailer. The output then fits into one buffer, and a single deflate
    // call with Z_FINISH can complete it.
    std::string compressed(compressBound(text.size()) + 64, '\0');
    z_stream stream{};
    // 15 is the largest window size (32 KiB), and adding 16 makes zlib write a gzip wrapper
    // instead of its own.
    deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY);
    // next_in is not a pointer to const in zlib's default interface, though deflate does not write
    // through it.
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(text.data()));
    stream.avail_in = static_cast<uInt>(text.size());
    stream.next_out = reinterpret_cast<Bytef*>(compressed.data());
    stream.avail_out = static_cast<uInt>(compressed.size());
    deflate(&stream, Z_FINISH);
    // Cuts the buffer to the bytes produced. Zeros left at the end would otherwise be written to
    // the file after the gzip data.
    compressed.resize(stream.total_out);
    deflateEnd(&stream);
    return compressed;
}

TEST(PublishStatsTest, ReportsAreReadFromTheLinesNginxAndApacheWrite) {
    // The same query goes into all the hand-written lines below, so those that are rejected fail
    // for what surrounds the query and not for its contents.
    const std::string query = UpdateManager::OutcomeReportQuery(Report("2.0", 3));
    struct Case {
        const char* name;
        std::string line;
        bool report;
    };
    // A line counts when it has a bracketed time and a closed, quoted GET whose query is a report.
    // Status, protocol version and a fragment make no difference. In the C1InChannel row the
    // literal is split in two, because a hex escape takes as many hex digits as follow and would
    // swallow the "31".
    const Case cases[] = {
        {"NginxCombined", NginxLine(Report("2.0", 3)), true},
        {"NginxNotFound", NginxLine(Report("2.0", 3), 404), true},
        {"ApacheCombinedWithEscapedQuotes",
         "::1 - - [18/Dec/2026:09:00:00 +0000] \"GET /r/?" + query +
             " HTTP/1.1\" 200 5 \"https://x/\\\"a\\\"\" \"agent \\\"quoted\\\" [1]\"",
         true},
        {"Common", "127.0.0.1 - frank [18/Dec/2026:09:00:00 -0700] \"GET /?" + query + " HTTP/1.0\" 204 -", true},
        {"NoProtocol", "127.0.0.1 - - [18/Dec/2026:09:00:00 +0000] \"GET /?" + query + "\" 204 -", true},
        {"Fragment", "127.0.0.1 - - [18/Dec/2026:09:00:00 +0000] \"GET /?" + query + "#x HTTP/1.1\" 204 -", true},
        {"Head", "127.0.0.1 - - [18/Dec/2026:09:00:00 +0000] \"HEAD /?" + query + " HTTP/1.1\" 204 -", false},
        {"Post", "127.0.0.1 - - [18/Dec/2026:09:00:00 +0000] \"POST /?" + query + " HTTP/1.1\" 204 -", false},
        {"NoQuery", "127.0.0.1 - - [18/Dec/2026:09:00:00 +0000] \"GET /files/Setup.exe HTTP/1.1\" 200 9", false},
        {"OtherQuery", "127.0.0.1 - - [18/Dec/2026:09:00:00 +0000] \"GET /?page=2 HTTP/1.1\" 200 9", false},
        // The query in the referer or the agent is not the request's.
        {"QueryInReferer", "127.0.0.1 - - [18/Dec/2026:09:00:00 +0000] \"GET / HTTP/1.1\" 200 9 \"/?" + query + "\" \"-\"",
         false},
        {"QuoteNeverClosed", "127.0.0.1 - - [18/Dec/2026:09:00:00 +0000] \"GET /?" + query, false},
        {"NoTime", "127.0.0.1 - - \"GET /?" + query + " HTTP/1.1\" 204 -", false},
        {"Empty", "", false},
        // Texts that would reach a terminal or a JSON reader as they stand.
        {"EscapeInSku", NginxLine(Report("2.0", 3, 1000, "full", "stable", "app\x1b[2J")), false},
        {"C1InChannel", NginxLine(Report("2.0", 3, 1000, "full", "\xc2\x9b" "31m")), false},
        {"NotUtf8", NginxLine(Report("2.0\xff", 3)), false},
        {"OverlongSlash", NginxLine(Report("\xc0\xaf", 3)), false},
        {"Utf8Sku", NginxLine(Report("2.0", 3, 1000, "full", "stable", "Größe 版本")), true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Tools::ReportOfLogLine(c.line).has_value(), c.report) << c.name;
    }
    // Index 2 is the Apache line with escaped quotes, the hardest of the accepted ones to split
    // into fields. A row inserted above it would silently move this check to another line.
    const auto read = Tools::ReportOfLogLine(cases[2].line);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->sku, "app");
    EXPECT_EQ(read->selected, "2.0");
    EXPECT_EQ(read->code, 3);
}

// Per SKU, channel and version: attempts leave out the runs that did not set out to
// update; failures are by code; durations by nearest rank; deltas among downloads.
TEST(PublishStatsTest, EachReleaseHasItsAttemptsFailuresDurationsAndDeltas) {
    AccessLogStats stats;
    // The first ten reports are the attempts of app, stable, 2.0, with durations of 100 to 1000
    // ms. Codes 3 and 4 count as installs (4 + 1 = 5), 5 as cancelled, and 12, 14 and 17 as
    // failures (2 + 1 + 1 = 4). The rows after them must not leak into those figures: the three
    // with codes 0, 2 and 6 would, for instance, raise the median from 500 to 700.
    const OutcomeReport reports[] = {
        Report("2.0", 3, 100, "delta"),  Report("2.0", 4, 200, "full"),     Report("2.0", 3, 300, "delta"),
        Report("2.0", 12, 400, "full"),  Report("2.0", 12, 500, "none"),    Report("2.0", 14, 600, "delta"),
        Report("2.0", 5, 700, "none"),   Report("2.0", 3, 800, "delta"),    Report("2.0", 17, 900, "none"),
        Report("2.0", 3, 1000, "delta"),
        Report("2.0", 0), Report("2.0", 2), Report("2.0", 6),  // no attempt
        Report("2.1", 3, 5000, "full", "candidate"),            //
        Report("", 10, 100, "none", ""),                         // no release selected
        Report("2.0", 3, 100, "full", "stable", "tool"),
    };
    for (const OutcomeReport& report : reports) {
        stats.AddLine(NginxLine(report));
    }
    // A request without a report still counts as a line, which makes 17 lines for 16 reports.
    stats.AddLine("127.0.0.1 - - [18/Dec/2026:09:00:00 +0000] \"GET / HTTP/1.1\" 200 9");
    EXPECT_EQ(stats.Lines(), 17);
    EXPECT_EQ(stats.Reports(), 16);

    const std::vector<ReleaseStats> releases = stats.Releases();
    // The indices below rely on the order of SKU, then channel, then version: app with an empty
    // channel, app candidate, app stable, tool. The assertion stops the test before a shorter list
    // is indexed.
    ASSERT_EQ(releases.size(), 4u);
    EXPECT_EQ(releases[0].version, "");
    EXPECT_EQ(releases[1].channel, "candidate");
    const ReleaseStats& stable = releases[2];
    EXPECT_EQ(stable.sku + " " + stable.channel + " " + stable.version, "app stable 2.0");
    EXPECT_EQ(stable.attempts, 10);
    EXPECT_EQ(stable.installs, 5);
    EXPECT_EQ(stable.cancelled, 1);
    EXPECT_EQ(stable.Failures(), 4);
    // Cancelled runs stay in the denominator: 4 failures in 10 attempts, not in 9.
    EXPECT_DOUBLE_EQ(stable.FailureRate(), 0.4);
    EXPECT_EQ(stable.failuresByCode, (std::map<int, std::int64_t>{{12, 2}, {14, 1}, {17, 1}}));
    // Nearest rank picks an existing duration instead of interpolating: of ten sorted values the
    // median is the 5th (500) and the 95th percentile is the 10th (9.5 rounded up, 1000).
    EXPECT_EQ(stable.medianMs, 500);
    EXPECT_EQ(stable.p95Ms, 1000);
    // Five attempts downloaded a delta and two a full file; the three with "none" downloaded
    // nothing and stay out of the share.
    EXPECT_DOUBLE_EQ(*stable.DeltaShare(), 5.0 / 7.0);
    EXPECT_EQ(releases[3].sku, "tool");
    // The one report of this group has transfer "none", so there is no download to take a share
    // of, and the result is empty rather than zero.
    EXPECT_FALSE(releases[0].DeltaShare());

    // Version adds up a version across SKUs and channels: the 10 attempts of app plus 1 of tool,
    // and 5 installs plus 1.
    const ReleaseStats all = stats.Version("2.0");
    EXPECT_EQ(all.attempts, 11);
    EXPECT_EQ(all.installs, 6);

    // With a SKU given, the same lines yield just that SKU's releases.
    AccessLogStats onlyTool("tool");
    for (const OutcomeReport& report : reports) {
        onlyTool.AddLine(NginxLine(report));
    }
    ASSERT_EQ(onlyTool.Releases().size(), 1u);
    EXPECT_EQ(onlyTool.Releases()[0].sku, "tool");
}

// Plain and compressed logs, rotated ones made of several gzip members, lines past the
// limit skipped whole, a last line without its newline; a cut gzip file or a missing one
// is an error.
TEST(PublishStatsTest, LogFilesArePlainOrGzipAndReadInBoundedLines) {
    TempFolder folder;
    const std::string install = NginxLine(Report("2.0", 3)) + "\n";
    const std::string failure = NginxLine(Report("2.0", 12)) + "\n";
    // The line starts with a complete failure report and exceeds the limit through its tail. A
    // reader that cut it at the limit would count another failure, and one that took the tail for
    // a new line would count too many lines.
    const std::string overlong = NginxLine(Report("2.0", 12)) + std::string(AccessLogStats::kLineLimit, 'x') + "\n";
    // Six lines: two overlong ones, three installs and one failure. The last install has no
    // newline, so it is counted only if the reader also handles what is left at the end of the
    // file.
    const std::string text = install + overlong + failure + overlong + install + NginxLine(Report("2.0", 3));
    const std::string plain = (folder.Path() / "access.log").string();
    const std::string gzip = (folder.Path() / "access.log.2.gz").string();
    const std::string members = (folder.Path() / "access.log.3.gz").string();
    const std::string cut = (folder.Path() / "access.log.4.gz").string();
    WriteText(plain, text);
    WriteText(gzip, Gzipped(text));
    // The same text as in the other two files, split into two gzip members. A reader that stopped
    // at the end of the first member would see 2 lines instead of 6.
    WriteText(members, Gzipped(install + overlong) + Gzipped(failure + overlong + install + NginxLine(Report("2.0", 3))));
    const std::string whole = Gzipped(text);
    // Half of the compressed bytes end in the middle of the stream, before the gzip trailer, so
    // the loss can be told from a normal end.
    WriteText(cut, whole.substr(0, whole.size() / 2));

    for (const std::string& path : {plain, gzip, members}) {
        AccessLogStats stats;
        stats.AddFile(path);
        // Skipped overlong lines still count as lines, though not as reports: 6 lines, 4 reports.
        EXPECT_EQ(stats.Lines(), 6) << path;
        EXPECT_EQ(stats.Reports(), 4) << path;
        EXPECT_EQ(stats.Version("2.0").installs, 3) << path;
        EXPECT_EQ(stats.Version("2.0").Failures(), 1) << path;
    }
    for (const std::string& path : {cut, (folder.Path() / "missing.log").string()}) {
        AccessLogStats stats;
        EXPECT_THROW(stats.AddFile(path), std::runtime_error) << path;
    }
}

// Adds `attempts` reports of `version` with `failures` of them failed.
void AddRuns(AccessLogStats& stats, const std::string& version, int attempts, int failures) {
    // The first `failures` runs fail with code 12 and the rest install with code 3. Both versions
    // go through here with the default channel, so the comparison has to tell them apart by
    // version.
    for (int i = 0; i < attempts; ++i) {
        stats.AddLine(NginxLine(Report(version, i < failures ? 12 : 3)));
    }
}

TEST(PublishStatsTest, ACandidateIsFlaggedWhenItFailsMoreThanTheMarginBeyondChance) {
    struct Case {
        const char* name;
        int candidateAttempts, candidateFailures, stableAttempts, stableFailures;
        double margin;
        bool flagged;
        const char* verdict;  // a part of it
    };
    // The margin is in percentage points and must be exceeded, not just reached: 3.00 % against
    // 1.00 % is a difference of exactly 2 and passes. In OverTheMarginByChance the rates are 12.33
    // % and 10.00 %; the 2.33 points are over the margin, but with 600 attempts a side their
    // standard error is about 1.8 points. In SmallerMargin the 1.5 points stand against a standard
    // error of about 0.35.
    const Case cases[] = {
        {"FarWorse", 1000, 100, 10000, 100, 2, true, "2.1 failed 10.00 % of 1000 attempts, 2.0 failed 1.00 %"},
        {"WithinTheMargin", 1000, 25, 10000, 100, 2, false, "within the margin of 2.00 points"},
        {"ExactlyTheMargin", 1000, 30, 10000, 100, 2, false, "within the margin"},
        {"Better", 1000, 0, 10000, 100, 2, false, "within the margin"},
        {"TooFewCandidateAttempts", 499, 400, 10000, 100, 2, false, "2.1 has 499 of the 500 needed"},
        {"TooFewStableAttempts", 1000, 400, 100, 1, 2, false, "2.0 has 100 of the 500 needed"},
        {"OverTheMarginByChance", 600, 74, 600, 60, 2, false, "within chance"},
        {"SmallerMargin", 1000, 25, 10000, 100, 0.5, true, "over the margin of 0.50 points"},
    };
    for (const Case& c : cases) {
        AccessLogStats stats;
        AddRuns(stats, "2.1", c.candidateAttempts, c.candidateFailures);
        AddRuns(stats, "2.0", c.stableAttempts, c.stableFailures);
        // 500 is the number of attempts both versions need before a flag is possible, hence the
        // row with 499.
        const Tools::Comparison comparison = Tools::Compare(stats, "2.1", "2.0", c.margin, 500);
        EXPECT_EQ(comparison.flagged, c.flagged) << c.name << ": " << comparison.verdict;
        EXPECT_NE(comparison.verdict.find(c.verdict), std::string::npos) << c.name << ": " << comparison.verdict;
    }
}

// A fleet whose runs report through one access log: 1 % of them take the candidate. The
// stable release fails 1 % of its runs. A candidate that fails 3 points more often is
// flagged by the time it has 2,000 attempts; one as good as the stable is flagged at no
// check up to 50,000 attempts. The stable's runs are many, so their lines are a few
// kinds repeated; each run's choice, failure and duration are drawn.
TEST(PublishStatsTest, AFleetSimulationFlagsAWorseCandidateSoonAndAnEqualOneNever) {
    // With 1 % of runs on the candidate, about 99 stable runs go by for each candidate run, some 5
    // million in the longest cases. Building these two lines once saves formatting a report for
    // all of them.
    const std::string stableInstalled = NginxLine(Report("2.0", 3, 4200));
    const std::string stableFailed = NginxLine(Report("2.0", 12, 1500));
    struct Case {
        std::uint64_t seed;
        double candidateFailureRate;
        int lastCheck;  // candidate attempts at the last check
        bool flaggedAtLast;
    };
    // `lastCheck` counts candidate attempts, so a case with 2000 simulates about 200,000 runs in
    // total.
    const Case cases[] = {
        {1, 0.04, 2000, true},  {2, 0.04, 2000, true},  {3, 0.04, 2000, true},  {4, 0.04, 2000, true},
        {5, 0.04, 2000, true},  {6, 0.04, 2000, true},  {7, 0.04, 2000, true},  {8, 0.04, 2000, true},
        {11, 0.01, 50000, false}, {12, 0.01, 50000, false}, {13, 0.01, 50000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("seed " + std::to_string(c.seed));
        // A fixed seed makes a run repeatable with the same standard library. The engine's
        // sequence is standardised but the distributions' algorithms are not, so another library
        // may draw a different fleet. Adding, removing or reordering draws in the loop changes the
        // outcomes as well.
        std::mt19937_64 random(c.seed);
        std::bernoulli_distribution takesCandidate(0.01), stableFails(0.01), candidateFails(c.candidateFailureRate);
        // Tenths of a second: multiplied by 100 below, they give durations of 1,000 to 60,000 ms.
        std::uniform_int_distribution<std::int64_t> tenths(10, 600);
        AccessLogStats stats;
        int candidateAttempts = 0;
        // The first check comes at the minimum count that Compare is given, since an earlier one
        // could not flag anything.
        int nextCheck = 500;
        bool flagged = false;
        while (candidateAttempts < c.lastCheck) {
            if (!takesCandidate(random)) {
                stats.AddLine(stableFails(random) ? stableFailed : stableInstalled);
                continue;
            }
            const bool failed = candidateFails(random);
            stats.AddLine(NginxLine(Report("2.1", failed ? 14 : 3, tenths(random) * 100, "delta", "candidate")));
            if (++candidateAttempts == nextCheck) {
                flagged = Tools::Compare(stats, "2.1", "2.0", 2, 500).flagged;
                // Comparing doubles with == works here because both sides come from the same
                // literal. For a candidate as good as the stable release each check has to stay
                // quiet, while a worse one may be flagged early or late.
                if (c.candidateFailureRate == 0.01) {
                    EXPECT_FALSE(flagged) << "at " << candidateAttempts << " attempts";
                }
                // Checks double in distance and end at the last one: 500, 1000, 2000, or up to
                // 32000 and then 50000 instead of 64000. Without the cap the final count would go
                // unchecked and `flagged` would hold an older answer.
                nextCheck = std::min(nextCheck * 2, c.lastCheck);
            }
        }
        EXPECT_EQ(flagged, c.flaggedAtLast) << Tools::Compare(stats, "2.1", "2.0", 2, 500).verdict;
    }
}

// The program: a table, or JSON, and exit 1 for a flagged candidate; 2 for a bad command.
TEST(PublishStatsTest, TheCommandPrintsTheTableOrJsonAndExitsOneForAFlaggedCandidate) {
    TempFolder folder;
    const std::string log = (folder.Path() / "access.log.1.gz").string();
    std::string text;
    // 2.0 fails 10 of 1000 runs (1.00 %) and 2.1 fails 100 of 1000 (10.00 %), which gives the 9
    // points that the comparisons below rely on.
    for (int i = 0; i < 1000; ++i) {
        text += NginxLine(Report("2.0", i < 10 ? 12 : 3, 3000)) + "\n";
        text += NginxLine(Report("2.1", i < 100 ? 14 : 3, 5000, "delta", "candidate")) + "\n";
    }
    WriteText(log, Gzipped(text));
    const std::string program = ShellQuoted(UPDATER_PUBLISH_PATH) + " stats ";

    const CommandResult table = RunShellCommand(program + ShellQuoted(log) + " 2>&1");
    EXPECT_EQ(table.exitCode, 0) << table.output;
    // The row is matched with its exact spacing, so a change to the table's column widths has to
    // be repeated here.
    EXPECT_NE(table.output.find("app  stable     2.0      1000      990       0          10        1.00 %   3.0 s   3.0 s"),
              std::string::npos)
        << table.output;
    EXPECT_NE(table.output.find("14 install-failed: 100"), std::string::npos) << table.output;
    EXPECT_NE(table.output.find("2000 reports in 2000 lines"), std::string::npos) << table.output;

    const CommandResult flagged =
        RunShellCommand(program + "--candidate 2.1 --against 2.0 --json " + ShellQuoted(log) + " 2>&1");
    // The flag shows in the exit code too, so a script can stop a rollout without reading the
    // output.
    EXPECT_EQ(flagged.exitCode, 1) << flagged.output;
    EXPECT_NE(flagged.output.find("\"flagged\":true"), std::string::npos) << flagged.output;
    EXPECT_NE(flagged.output.find("\"difference_points\":9.0000"), std::string::npos) << flagged.output;

    // The same 9 points are under a margin of 10, so the program exits with 0.
    const CommandResult wide = RunShellCommand(program + "--candidate 2.1 --against 2.0 --margin 10 " + ShellQuoted(log));
    EXPECT_EQ(wide.exitCode, 0) << wide.output;
    EXPECT_NE(wide.output.find("not flagged: "), std::string::npos) << wide.output;

    // In order: a candidate without a version to compare it with, no log file, a decimal comma, a
    // negative count and a log that does not exist. They exit with 2, which keeps a failed check
    // distinct from a flagged candidate's 1.
    for (const std::string& bad : {std::string("--candidate 2.1 ") + ShellQuoted(log), std::string(""),
                                   "--margin 2,5 " + ShellQuoted(log), "--min-count -1 " + ShellQuoted(log),
                                   ShellQuoted((folder.Path() / "missing.log").string())}) {
        const CommandResult run = RunShellCommand(program + bad + " 2>&1");
        EXPECT_EQ(run.exitCode, 2) << bad << ": " << run.output;
    }
}

}  // namespace
}  // namespace Korvane::Testing
