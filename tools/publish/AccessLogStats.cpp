/*
 * Turns web server access logs into update statistics per release and judges whether one release
 * fails more often than another. AddFile cuts a log into lines for AddLine, which parses each with
 * ReportOfLogLine and adds it to the tally of its SKU, channel and selected version. Releases
 * summarises each tally by itself, while Version first merges those of one version. Compare weighs
 * two such merged summaries, and StatsTable and StatsJson print the results. Rates and percentiles
 * are worked out when asked for, so they cover the lines added up to that call.
 */
#include "AccessLogStats.h"

#include "JsonString.h"
#include "platform/Utf8.h"

#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>
#include <stdexcept>

namespace Korvane::Tools {

namespace {

using UpdateManager::OutcomeReport;

// Beyond chance: a one-sided test at the 1 % level.
constexpr double kLeastZ = 2.33;

// Whether `text` is UTF-8 (shortest forms, no surrogates) without control characters.
bool Printable(const std::string& text) {
    for (std::size_t at = 0; at < text.size();) {
        const auto character = Platform::DecodeUtf8At(text, at);
        if (!character) {
            return false;
        }
        const char32_t code = character->code;
        // The smallest code point that needs this many bytes. A lower one is an overlong spelling:
        // 0x2F written in two bytes is below 0x80 and so refused.
        const char32_t least = character->length == 1 ? 0 : character->length == 2 ? 0x80
                                                          : character->length == 3 ? 0x800
                                                                                   : 0x10000;
        // Tab and newline are refused too, which keeps a text from breaking a table row in two.
        if (code < 0x20 || code == 0x7F || (code >= 0x80 && code < 0xA0) || code < least ||
            (code >= 0xD800 && code < 0xE000) || code > 0x10FFFF) {
            return false;
        }
        at += character->length;
    }
    return true;
}

// Whether the outcome `code` counts as a run that set out to update.
bool Attempted(int code) { return code != 0 && code != 2 && code != 6; }

// The duration at `share` of the way through `durations` (value -> count, `total` in all),
// by nearest rank.
std::optional<std::int64_t> Percentile(const std::map<std::int64_t, std::int64_t>& durations, std::int64_t total,
                                       double share) {
    if (total == 0) {
        return std::nullopt;
    }
    // With durations 1000 three times, 2000 once and 9000 once, the total is 5: share 0.5 gives
    // rank 3 and so 1000, share 0.95 gives rank 5 and so 9000. For an even total the median is the
    // lower of the two middle values.
    const auto rank = std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(share * static_cast<double>(total))));
    std::int64_t seen = 0;
    // The map runs from the shortest duration up, so `seen` is the rank of the last attempt with
    // this duration.
    for (const auto& [duration, count] : durations) {
        seen += count;
        if (seen >= rank) {
            return duration;
        }
    }
    // Reached only if the counts add up to less than `total`. Callers pass the number of attempts,
    // and AddLine counts one duration for each attempt, so the two agree.
    return durations.rbegin()->first;
}

std::string Fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// One decimal is kept: 12340 ms becomes "12.3 s".
std::string Seconds(const std::optional<std::int64_t>& ms) {
    return ms ? Fixed(static_cast<double>(*ms) / 1000.0, 1) + " s" : "-";
}

std::string FailureList(const ReleaseStats& release) {
    std::string list;
    for (const auto& [code, count] : release.failuresByCode) {
        if (!list.empty()) {
            list += ", ";
        }
        list += std::to_string(code) + " " + UpdateManager::OutcomeCodeName(code) + ": " + std::to_string(count);
    }
    return list.empty() ? "-" : list;
}

// The object is put together by hand, so texts must go through JsonString. A value that is absent
// is written as null, which keeps the set of keys the same for each release.
std::string ReleaseJson(const ReleaseStats& release) {
    std::string json = "{\"sku\":" + JsonString(release.sku) + ",\"channel\":" + JsonString(release.channel) +
                       ",\"version\":" + JsonString(release.version) +
                       ",\"attempts\":" + std::to_string(release.attempts) +
                       ",\"installs\":" + std::to_string(release.installs) +
                       ",\"cancelled\":" + std::to_string(release.cancelled) +
                       ",\"failures\":" + std::to_string(release.Failures()) +
                       ",\"failure_rate\":" + Fixed(release.FailureRate(), 6) + ",\"failures_by_code\":{";
    bool first = true;
    for (const auto& [code, count] : release.failuresByCode) {
        json += (first ? "\"" : ",\"") + std::to_string(code) + "\":" + std::to_string(count);
        first = false;
    }
    const auto number = [](const auto& value, auto write) { return value ? write(*value) : std::string("null"); };
    json += "},\"median_ms\":" + number(release.medianMs, [](std::int64_t ms) { return std::to_string(ms); }) +
            ",\"p95_ms\":" + number(release.p95Ms, [](std::int64_t ms) { return std::to_string(ms); }) +
            ",\"delta_share\":" + number(release.DeltaShare(), [](double share) { return Fixed(share, 6); }) + "}";
    return json;
}

}  // namespace

std::optional<OutcomeReport> ReportOfLogLine(std::string_view line) {
    // The request is the quoted field right after the time in brackets.
    const std::size_t timeStart = line.find('[');
    // A missing '[' is carried on as npos, so the next check covers both brackets.
    const std::size_t timeEnd = timeStart == std::string_view::npos ? timeStart : line.find(']', timeStart);
    // `timeEnd + 1` is at most the line's size, which substr accepts; a line that ends there gives
    // a shorter text and fails the comparison.
    if (timeEnd == std::string_view::npos || line.substr(timeEnd + 1, 2) != " \"") {
        return std::nullopt;
    }
    const std::size_t requestStart = timeEnd + 3;
    std::size_t requestEnd = requestStart;
    while (requestEnd < line.size() && line[requestEnd] != '"') {
        // A backslash takes the character after it along, so an escaped quote does not end the
        // request. If the backslash is the last character, this steps past the end of the line,
        // which is why the check below is >= and not ==.
        requestEnd += line[requestEnd] == '\\' ? 2 : 1;  // Apache writes a quote in it as \"
    }
    if (requestEnd >= line.size()) {
        return std::nullopt;
    }
    std::string_view request = line.substr(requestStart, requestEnd - requestStart);
    if (request.substr(0, 4) != "GET ") {
        return std::nullopt;
    }
    std::string_view target = request.substr(4);
    // The last space parts the target from the protocol: "/x?a=1 HTTP/1.1" leaves "/x?a=1". Spaces
    // inside the target stay in it, and a request without a protocol is taken whole.
    if (const std::size_t protocol = target.rfind(' '); protocol != std::string_view::npos) {
        target = target.substr(0, protocol);
    }
    const std::size_t question = target.find('?');
    if (question == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view query = target.substr(question + 1);
    query = query.substr(0, query.find('#'));
    std::optional<OutcomeReport> report = UpdateManager::ReadOutcomeReportQuery(query);
    if (!report) {
        return std::nullopt;
    }
    // A text member added to the report has to be added here as well, or it reaches the output
    // unchecked.
    for (const std::string* text : {&report->sku, &report->installed, &report->selected, &report->channel,
                                    &report->step, &report->transfer, &report->os, &report->updater}) {
        if (!Printable(*text)) {
            return std::nullopt;
        }
    }
    return report;
}

double ReleaseStats::FailureRate() const {
    return attempts == 0 ? 0.0 : static_cast<double>(Failures()) / static_cast<double>(attempts);
}

// Attempts with neither kind of transfer are left out of the divisor, so 3 deltas and 1 full among
// 10 attempts give 0.75.
std::optional<double> ReleaseStats::DeltaShare() const {
    if (deltas + fulls == 0) {
        return std::nullopt;
    }
    return static_cast<double>(deltas) / static_cast<double>(deltas + fulls);
}

// The counters narrow step by step: each line counts in lines_, a report on a kept SKU in
// reports_, and only a run that set out to update goes into a tally. The sum of attempts can
// therefore be lower than Reports().
void AccessLogStats::AddLine(std::string_view line) {
    ++lines_;
    const std::optional<OutcomeReport> report = ReportOfLogLine(line);
    if (!report || (!sku_.empty() && report->sku != sku_)) {
        return;
    }
    ++reports_;
    if (!Attempted(report->code)) {
        return;
    }
    // The entry is created by the first attempt, so a release whose runs were all of the other
    // kind does not appear in Releases().
    Tally& tally = tallies_[{report->sku, report->channel, report->selected}];
    ++tally.attempts;
    // Each attempt takes exactly one of these branches. Failures() relies on that: attempts less
    // installs and cancelled equals the sum of failuresByCode.
    if (report->code == 3 || report->code == 4) {
        ++tally.installs;
    } else if (report->code == 5) {
        ++tally.cancelled;
    } else {
        ++tally.failuresByCode[report->code];
    }
    ++tally.durationsMs[report->durationMs];
    tally.deltas += report->transfer == "delta" ? 1 : 0;
    tally.fulls += report->transfer == "full" ? 1 : 0;
}

// Lines handed on before a read error stay counted, since nothing is rolled back when this throws.
void AccessLogStats::AddFile(const std::string& path) {
    const std::unique_ptr<gzFile_s, int (*)(gzFile)> file(gzopen(path.c_str(), "rb"), gzclose_r);
    if (!file) {
        throw std::runtime_error("cannot open " + path);
    }
    // zlib accepts a new buffer size only before the first read.
    gzbuffer(file.get(), 256 * 1024);
    std::vector<char> buffer(1024 * 1024);
    std::string partial;    // the start of a line that goes on in the next read
    bool skipping = false;  // inside a line over the limit
    for (;;) {
        const int count = gzread(file.get(), buffer.data(), static_cast<unsigned>(buffer.size()));
        int error = Z_OK;
        // A gzip file that is cut off can still yield a count that is not negative; only gzerror
        // tells that the stream ended early.
        const char* message = gzerror(file.get(), &error);
        if (count < 0 || (error != Z_OK && error != Z_STREAM_END)) {
            throw std::runtime_error("cannot read " + path + ": " + (message ? message : "read error"));
        }
        if (count == 0) {
            break;
        }
        std::string_view data(buffer.data(), static_cast<std::size_t>(count));
        for (std::size_t end; (end = data.find('\n')) != std::string_view::npos; data.remove_prefix(end + 1)) {
            const std::string_view piece = data.substr(0, end);
            // This newline ends an overlong line whose start was dropped, so the line is counted
            // here, once, and reading goes back to normal.
            if (skipping) {
                skipping = false;
                ++lines_;
            } else if (partial.empty()) {
                // The empty view stands in for an overlong line: AddLine counts it and finds no
                // report in it.
                AddLine(piece.size() <= kLineLimit ? piece : std::string_view());
            } else if (partial.size() + piece.size() <= kLineLimit) {
                partial.append(piece);
                AddLine(partial);
            } else {
                ++lines_;
            }
            partial.clear();
        }
        // What is left after the last newline is kept for the next read only while it fits the
        // limit, so `partial` never grows beyond kLineLimit. When the data ended on a newline,
        // this appends nothing.
        if (!skipping && partial.size() + data.size() <= kLineLimit) {
            partial.append(data);
        } else {
            skipping = true;
            partial.clear();
        }
    }
    // The last line may lack its newline. An empty `partial` means the log ended on one, and no
    // further line is counted.
    if (skipping) {
        ++lines_;
    } else if (!partial.empty()) {
        AddLine(partial);
    }
}

// Durations are merged as counts because the percentiles of a union cannot be had from the
// percentiles of its parts. A new Tally member must be added here, or Version() loses it.
void AccessLogStats::Tally::Add(const Tally& other) {
    attempts += other.attempts;
    installs += other.installs;
    cancelled += other.cancelled;
    for (const auto& [code, count] : other.failuresByCode) {
        failuresByCode[code] += count;
    }
    for (const auto& [duration, count] : other.durationsMs) {
        durationsMs[duration] += count;
    }
    deltas += other.deltas;
    fulls += other.fulls;
}

ReleaseStats AccessLogStats::Summary(std::string sku, std::string channel, std::string version, const Tally& tally) {
    ReleaseStats release;
    release.sku = std::move(sku);
    release.channel = std::move(channel);
    release.version = std::move(version);
    release.attempts = tally.attempts;
    release.installs = tally.installs;
    release.cancelled = tally.cancelled;
    release.failuresByCode = tally.failuresByCode;
    release.medianMs = Percentile(tally.durationsMs, tally.attempts, 0.5);
    release.p95Ms = Percentile(tally.durationsMs, tally.attempts, 0.95);
    release.deltas = tally.deltas;
    release.fulls = tally.fulls;
    return release;
}

// The order is that of the map's text keys, not of version numbers: "1.10" comes before "1.9".
std::vector<ReleaseStats> AccessLogStats::Releases() const {
    std::vector<ReleaseStats> releases;
    for (const auto& [key, tally] : tallies_) {
        releases.push_back(Summary(std::get<0>(key), std::get<1>(key), std::get<2>(key), tally));
    }
    return releases;
}

// A version without attempts is no error: its summary has zero counts and no percentiles.
ReleaseStats AccessLogStats::Version(const std::string& version) const {
    Tally all;
    for (const auto& [key, tally] : tallies_) {
        if (std::get<2>(key) == version) {
            all.Add(tally);
        }
    }
    return Summary("", "", version, all);
}

Comparison Compare(const AccessLogStats& stats, const std::string& candidate, const std::string& against,
                   double marginPoints, std::int64_t minCount) {
    Comparison comparison;
    comparison.candidate = stats.Version(candidate);
    comparison.against = stats.Version(against);
    comparison.marginPoints = marginPoints;
    comparison.minCount = minCount;
    const ReleaseStats& c = comparison.candidate;
    const ReleaseStats& a = comparison.against;
    // Set before the check on attempts, so it is filled in even when the verdict is that there are
    // too few. It is negative when the candidate fails less often.
    comparison.differencePoints = (c.FailureRate() - a.FailureRate()) * 100.0;
    const auto rate = [](const ReleaseStats& release) {
        return release.version + " failed " + Fixed(release.FailureRate() * 100.0, 2) + " % of " +
               std::to_string(release.attempts) + " attempts";
    };
    // The candidate is checked first, so it is the one named when both fall short. The divisions
    // below need an attempt on each side, which a minCount of 1 or more ensures.
    for (const ReleaseStats* release : {&c, &a}) {
        if (release->attempts < minCount) {
            comparison.verdict = "too few attempts to judge: " + release->version + " has " +
                                 std::to_string(release->attempts) + " of the " + std::to_string(minCount) + " needed";
            return comparison;
        }
    }
    // Two proportions, pooled: how many standard errors apart the rates are.
    const double pooled = static_cast<double>(c.Failures() + a.Failures()) / static_cast<double>(c.attempts + a.attempts);
    const double error = std::sqrt(pooled * (1.0 - pooled) *
                                   (1.0 / static_cast<double>(c.attempts) + 1.0 / static_cast<double>(a.attempts)));
    // The error is zero when no attempt failed on either side or every one did; the rates are then
    // equal and z is 0.
    const double z = error > 0 ? (c.FailureRate() - a.FailureRate()) / error
                               : (comparison.differencePoints > 0 ? INFINITY : 0.0);
    const std::string difference = rate(c) + ", " + rate(a) + ": " + Fixed(comparison.differencePoints, 2) +
                                   " points apart";
    const std::string margin = "the margin of " + Fixed(marginPoints, 2) + " points";
    // The margin is tested before chance, so a small difference stays unflagged however many
    // attempts back it. A difference of exactly the margin is within it.
    if (comparison.differencePoints <= marginPoints) {
        comparison.verdict = difference + ", within " + margin;
    } else if (z < kLeastZ) {
        comparison.verdict = difference + ", over " + margin + " but within chance (z " + Fixed(z, 2) + ")";
    } else {
        comparison.flagged = true;
        comparison.verdict = difference + ", over " + margin;
    }
    return comparison;
}

std::string StatsTable(const AccessLogStats& stats) {
    std::vector<std::vector<std::string>> rows = {{"SKU", "CHANNEL", "VERSION", "ATTEMPTS", "INSTALLS", "CANCELLED",
                                                   "FAILURES", "FAILED", "MEDIAN", "P95", "DELTAS",
                                                   "FAILURES BY OUTCOME"}};
    for (const ReleaseStats& release : stats.Releases()) {
        const std::optional<double> deltas = release.DeltaShare();
        rows.push_back({release.sku, release.channel.empty() ? "-" : release.channel,
                        release.version.empty() ? "-" : release.version, std::to_string(release.attempts),
                        std::to_string(release.installs), std::to_string(release.cancelled),
                        std::to_string(release.Failures()), Fixed(release.FailureRate() * 100.0, 2) + " %",
                        Seconds(release.medianMs), Seconds(release.p95Ms),
                        deltas ? Fixed(*deltas * 100.0, 0) + " %" : "-", FailureList(release)});
    }
    // Sized by the heading, so each row must have as many cells as the heading has.
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows) {
        for (std::size_t column = 0; column < row.size(); ++column) {
            widths[column] = std::max(widths[column], row[column].size());
        }
    }
    std::string table;
    for (const auto& row : rows) {
        std::string line;
        for (std::size_t column = 0; column < row.size(); ++column) {
            line += row[column];
            // The last column gets no padding, so lines do not end in blanks.
            if (column + 1 < row.size()) {
                line.append(widths[column] - row[column].size() + 2, ' ');
            }
        }
        table += line + "\n";
    }
    return table;
}

std::string StatsJson(const AccessLogStats& stats, const std::optional<Comparison>& comparison) {
    std::string json = "{\"lines\":" + std::to_string(stats.Lines()) + ",\"reports\":" + std::to_string(stats.Reports()) +
                       ",\"releases\":[";
    bool first = true;
    for (const ReleaseStats& release : stats.Releases()) {
        json += (first ? "" : ",") + ReleaseJson(release);
        first = false;
    }
    json += "]";
    // Without a comparison the key is left out, not written as null.
    if (comparison) {
        json += ",\"comparison\":{\"candidate\":" + ReleaseJson(comparison->candidate) +
                ",\"against\":" + ReleaseJson(comparison->against) +
                ",\"margin_points\":" + Fixed(comparison->marginPoints, 2) +
                ",\"min_count\":" + std::to_string(comparison->minCount) +
                ",\"difference_points\":" + Fixed(comparison->differencePoints, 4) +
                ",\"flagged\":" + (comparison->flagged ? "true" : "false") +
                ",\"verdict\":" + JsonString(comparison->verdict) + "}";
    }
    return json + "}";
}

}  // namespace Korvane::Tools
