// Access-log lines as `updater-publish stats` reads them: any line reads as a report or
// as nothing; a report's texts hold no control character, so they print safely; the
// counts of the releases add up.
#include "AccessLogStats.h"
#include "FuzzSupport.h"

using namespace Korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string line = Fuzzing::Text(data, size);
    if (const auto report = Tools::ReportOfLogLine(line)) {
        Fuzzing::Check(!report->sku.empty(), "a SKU");
        for (const std::string* text : {&report->sku, &report->installed, &report->selected, &report->channel,
                                        &report->step, &report->transfer, &report->os, &report->updater}) {
            for (const char c : *text) {
                Fuzzing::Check(static_cast<unsigned char>(c) >= 0x20 && c != 0x7F, "no control characters");
            }
        }
    }
    Tools::AccessLogStats stats;
    stats.AddLine(line);
    stats.AddLine(line);
    Fuzzing::Check(stats.Lines() == 2 && stats.Reports() <= 2, "every line counted once");
    for (const Tools::ReleaseStats& release : stats.Releases()) {
        Fuzzing::Check(release.attempts == 2 && release.Failures() >= 0, "the counts add up");
        Fuzzing::Check(release.medianMs && release.p95Ms && *release.medianMs <= *release.p95Ms, "ordered durations");
    }
    return 0;
}
