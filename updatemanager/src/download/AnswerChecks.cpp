/*
 * Decides from the status, Content-Range and Content-Length of an answer whether and where its
 * body may be written. PlanBody first settles the starting byte, then lets AnswerRefusal judge the
 * answer against that byte and the item's expectations.
 */
#include "download/AnswerChecks.h"

#include "LogText.h"
#include "web/ResponseHeaders.h"

namespace Korvane::UpdateManager {

bool PartStartsAt(const Response& answer, std::int64_t start) {
    // A header that does not parse, or a range without a first byte, counts as no match.
    const std::optional<ContentRange> range = ParseContentRange(answer.Header("Content-Range"));
    return range && range->first && *range->first == start;
}

std::string AnswerRefusal(const Response& answer, const DownloadItem& item, std::int64_t start) {
    if (answer.status == 206 && !PartStartsAt(answer, start)) {
        return "the part served (Content-Range: " + LogText(answer.Header("Content-Range")) +
               ") does not start at byte " + std::to_string(start);
    }
    const std::int64_t length = answer.contentLength;
    if (length >= 0) {
        // With 1000 bytes expected and start 400, a length of 600 passes, while 1000 would make
        // 1400 and is refused.
        if (item.expectedSize > 0 && start + length != item.expectedSize) {
            return std::to_string(length) + " bytes announced from byte " + std::to_string(start) + ", while " +
                   std::to_string(item.expectedSize) + " bytes are expected in all";
        }
        return "";
    }
    if (item.expectedSize <= 0 || item.expectedChecksum.empty()) {
        return "no Content-Length, and no expected size and checksum to check the body by";
    }
    return "";
}

BodyPlan PlanBody(const Response& answer, const DownloadItem& item, std::int64_t rangeStart) {
    BodyPlan plan;
    // Only for a resumed request: from byte 0, a restart would repeat the same request, so a
    // mismatch is left to AnswerRefusal.
    if (answer.status == 206 && rangeStart > 0 && !PartStartsAt(answer, rangeStart)) {
        plan.step = BodyPlan::Step::Restart;
        return plan;
    }
    plan.servedWhole = rangeStart > 0 && answer.status == 200;
    plan.start = plan.servedWhole ? 0 : rangeStart;
    // Holds only when a length was announced; otherwise the plan is refused or the value replaced
    // below.
    plan.expectedTotal = plan.start + answer.contentLength;
    plan.refusal = AnswerRefusal(answer, item, plan.start);
    if (!plan.refusal.empty()) {
        plan.step = BodyPlan::Step::Refuse;
    } else if (answer.contentLength < 0) {
        // AnswerRefusal has ensured a positive expected size here. With 1000 expected and start
        // 400, at most 600 bytes are taken.
        plan.limit = item.expectedSize - plan.start;
        plan.expectedTotal = item.expectedSize;
    }
    return plan;
}

}  // namespace Korvane::UpdateManager
