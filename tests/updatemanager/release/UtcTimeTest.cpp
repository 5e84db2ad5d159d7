// Times in resources documents are read and written in one form only.
#include "release/UtcTime.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

namespace {

using namespace Korvane::UpdateManager;

TEST(UtcTimeTest, UtcTimesInTheOneFormOnly) {
    const std::pair<std::string, std::time_t> good[] = {
        {"1970-01-01T00:00:00Z", 0},
        {"2000-02-29T00:00:00Z", 951782400},
        {"2027-01-14T00:00:00Z", 1799884800},
        {"2099-12-31T23:59:59Z", 4102444799},
    };
    for (const auto& [text, seconds] : good) {
        EXPECT_EQ(ParseUtcTime(text), std::optional<std::time_t>(seconds)) << text;
        EXPECT_EQ(UtcTimeText(seconds), text);
    }
    const std::string bad[] = {
        "", "2027-01-14", "2027-01-14T00:00:00", "2027-01-14T00:00:00+00:00", "2027-01-14T00:00:00z",
        "2027-01-14 00:00:00Z", "2027-01-14T00:00:00.5Z", "2001-02-29T00:00:00Z", "1900-02-29T00:00:00Z",
        "2027-13-01T00:00:00Z", "2027-00-10T00:00:00Z", "2027-04-31T00:00:00Z", "2027-01-14T24:00:00Z",
        "2027-01-14T00:60:00Z", "2027-01-14T00:00:60Z", "+027-01-14T00:00:00Z", " 2027-01-14T00:00:00Z",
    };
    for (const std::string& text : bad) {
        EXPECT_FALSE(ParseUtcTime(text)) << text;
    }
}

// Moments a day and an hour, a minute and a second apart from 1970 to 2099 (every leap
// day and end of month among them) read back as the moment they were written from.
TEST(UtcTimeTest, WrittenTimesReadBack) {
    for (std::time_t moment = 0; moment < 4102444800; moment += 86400 + 3661) {
        const std::string text = UtcTimeText(moment);
        ASSERT_EQ(ParseUtcTime(text), std::optional<std::time_t>(moment)) << text;
    }
}

}  // namespace
