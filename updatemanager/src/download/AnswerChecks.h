#pragma once

#include "download/DownloadItem.h"
#include "web/Fetcher.h"

#include <cstdint>
#include <string>

namespace Korvane::UpdateManager {

// Whether `answer`, a 206, carries the part of the resource that starts at byte
// `start` by its Content-Range. Any thread.
bool PartStartsAt(const Response& answer, std::int64_t start);

// Why the body of the successful `answer`, which starts at byte `start` of the
// resource, must not be written for `item`; empty when it may. Refused are: a 206 that
// does not start at `start`; an announced length that with `start` does not make the
// item's expected size, when one is given; and a body without Content-Length unless
// the item has both an expected size and a checksum to check it by. Any thread.
std::string AnswerRefusal(const Response& answer, const DownloadItem& item, std::int64_t start);

// What to do with the body of a successful answer to a request for `item`'s resource
// from byte `rangeStart` on.
struct BodyPlan {
    enum class Step {
        Write,    // write it at `start`
        Restart,  // a part from elsewhere: ask again for the whole resource
        Refuse    // write nothing (`refusal` says why)
    };
    Step step = Step::Write;
    // Byte of the resource the body starts at, where it is written.
    std::int64_t start = 0;
    // The server ignored the range and sent the whole resource (200 instead of 206).
    bool servedWhole = false;
    // Size of the file once the body is written; for progress and the size check.
    std::int64_t expectedTotal = 0;
    // Most body bytes to take: for a body without length, no more than the expected
    // size needs (the checksum decides); -1 otherwise.
    std::int64_t limit = -1;
    std::string refusal;
};

// The plan for `answer`: a 206 that does not start at `rangeStart` (above 0) is
// restarted; a 200 to a range request is written from byte 0, since splicing the whole
// resource behind the resume point would make a file of the right size with the wrong
// content; then AnswerRefusal decides. Any thread.
BodyPlan PlanBody(const Response& answer, const DownloadItem& item, std::int64_t rangeStart);

}  // namespace Korvane::UpdateManager
