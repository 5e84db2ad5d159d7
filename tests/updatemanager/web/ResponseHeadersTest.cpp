// What a busy server's Retry-After asks for.
#include "web/ResponseHeaders.h"

#include <gtest/gtest.h>

#include <optional>

namespace Korvane::UpdateManager {
namespace {

using std::chrono::seconds;

// The current time is an argument, so dates give exact results: 08:10:00 is 600 s after the fixed
// 08:00:00.
TEST(ResponseHeadersTest, ServerBusyForReadsRetryAfterOf429And503Only) {
    // 2026-12-18T08:00:00Z
    const std::time_t now = 1797580800;
    // An empty busyFor means that no usable wait was given, which differs from seconds(0), a wait
    // that is already over.
    struct Case {
        const char* name;
        int status;
        const char* retryAfter;
        std::optional<seconds> busyFor;
    };
    // Both forms, seconds and dates, are capped at kServerBusyLimit, and a past date gives 0
    // instead of a negative wait. Blanks around a number are ignored, but OverlongText is refused
    // although it begins with a valid date.
    const Case cases[] = {
        {"SecondsOn503", 503, "120", seconds(120)},
        {"SecondsOn429", 429, " 7 ", seconds(7)},
        {"ZeroSeconds", 503, "0", seconds(0)},
        {"CappedAtADay", 503, "999999999999", kServerBusyLimit},
        {"HttpDateAhead", 503, "Fri, 18 Dec 2026 08:10:00 GMT", seconds(600)},
        {"AsctimeDate", 503, "Fri Dec 18 08:00:30 2026", seconds(30)},
        {"HttpDatePast", 429, "Thu, 17 Dec 2026 08:00:00 GMT", seconds(0)},
        {"HttpDateFarAhead", 503, "Fri, 01 Jan 2100 00:00:00 GMT", kServerBusyLimit},
        {"OtherStatus", 500, "120", std::nullopt},
        {"Success", 200, "120", std::nullopt},
        {"Empty", 503, "", std::nullopt},
        {"Negative", 503, "-5", std::nullopt},
        {"Fraction", 503, "1.5", std::nullopt},
        {"Words", 503, "soon", std::nullopt},
        {"DateInAnotherZone", 503, "Fri, 18 Dec 2026 08:10:00 +0100", std::nullopt},
        {"DateMisspelt", 503, "Fri, 18 Dex 2026 08:10:00 GMT", std::nullopt},
        {"OverlongText", 503, "Fri, 18 Dec 2026 08:10:00 GMT                                                   x",
         std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ServerBusyFor(c.status, c.retryAfter, now), c.busyFor) << c.name;
    }
}

}  // namespace
}  // namespace Korvane::UpdateManager
