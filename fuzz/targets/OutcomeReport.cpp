// Outcome report queries from access logs: any text reads as a report or as nothing,
// and a report read is written and read back as the same report.
#include "FuzzSupport.h"
#include "release/OutcomeReport.h"

#include <tuple>

using namespace Korvane;

namespace {

// A tuple of references, so the report must outlive it. A field left out here would escape the
// round-trip comparison.
auto Members(const UpdateManager::OutcomeReport& r) {
    return std::tie(r.sku, r.installed, r.selected, r.channel, r.code, r.step, r.durationMs, r.transfer, r.os,
                    r.updater);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string query = Fuzzing::Text(data, size);
    const auto report = UpdateManager::ReadOutcomeReportQuery(query);
    // Refusing the input is a valid outcome; the properties below bind only reports that were
    // read.
    if (!report) {
        return 0;
    }
    Fuzzing::Check(!report->sku.empty(), "a SKU");
    Fuzzing::Check(report->code >= 0 && report->durationMs >= 0, "numbers of no sign");
    for (const std::string* value : {&report->sku, &report->installed, &report->selected, &report->channel,
                                     &report->step, &report->transfer, &report->os, &report->updater}) {
        // The limit is in bytes of the value as read, not of its escaped form.
        Fuzzing::Check(value->size() <= UpdateManager::kOutcomeReportValueLimit, "values within the limit");
    }
    const std::string written = UpdateManager::OutcomeReportQuery(*report);
    // A space must appear as %20, since neither it nor "+" is in the set. "&" and "=" are allowed
    // as separators, so one left unescaped inside a value shows only in the comparison below.
    Fuzzing::Check(written.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~%&=") ==
                       std::string::npos,
                   "written with unreserved characters and escapes");
    const auto again = UpdateManager::ReadOutcomeReportQuery(written);
    // The reports are compared, not the query texts: the input may differ from `written` in
    // spelling.
    Fuzzing::Check(again && Members(*again) == Members(*report), "written and read back as it was");
    return 0;
}
