// Outcome reports as an updater sends them and as the publisher's statistics read them
// back from access logs, which anyone can write into.
#include "release/OutcomeReport.h"

#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <tuple>

namespace {

using namespace Korvane::UpdateManager;

// Ties references to the members so that two reports compare as tuples. The tuple points into r,
// so it must be used while that report is alive.
auto Members(const OutcomeReport& r) {
    return std::tie(r.sku, r.installed, r.selected, r.channel, r.code, r.step, r.durationMs, r.transfer, r.os,
                    r.updater);
}

// The query holds nothing but NAME=VALUE members joined by '&', whose values are
// unreserved characters and %XX escapes with uppercase hex digits.
void ExpectPlainQuery(const std::string& query) {
    for (std::size_t i = 0; i < query.size(); ++i) {
        const char c = query[i];
        if (c == '%') {
            // With % at index 0 of a three-byte query, i + 2 and size - 1 are both 2 and the check
            // passes; at index 1 it fails. ASSERT then leaves this helper before the lines below
            // read past the end.
            ASSERT_LE(i + 2, query.size() - 1) << query;
            EXPECT_NE(std::string("0123456789ABCDEF").find(query[i + 1]), std::string::npos) << query;
            EXPECT_NE(std::string("0123456789ABCDEF").find(query[i + 2]), std::string::npos) << query;
            i += 2;
        } else {
            // The cast is needed because std::isalnum is undefined for negative values, which
            // bytes above 0x7f become where char is signed.
            EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || std::string("-._~&=").find(c) != std::string::npos)
                << "byte " << int(static_cast<unsigned char>(c)) << " in " << query;
        }
    }
}

TEST(OutcomeReportTest, ReportsReadBackAsTheyWereWritten) {
    // The values collide with the syntax of the query: &, =, % and + inside values, a literal %41
    // that must not come back as A, control characters, and bytes that are not UTF-8. The value
    // made of ampersands is written three times as long and must still read, so the limit counts
    // decoded bytes.
    const OutcomeReport reports[] = {
        {"app", "1.0", "2.0", "stable", 3, "install", 5100, "delta", "10.0.19045", "2.1.0"},
        {"my app & co", "a=b&c=d", "100%", "beta testers", 14, "install", 0, "full", "10.0 (build 19045)", "2.1+dev"},
        {"Größe", "版本 1", "ё", "канал", 12, "download", 9223372036854775807, "none", "", ""},
        {"x", "", "", "", 0, "query", 0, "none", "", ""},
        {"~-._", "%41", "+ +", "\t\r\n\"'\\", 2147483647, "", 100, "", "\x7f\x80\xff", "?#/"},
        {std::string(kOutcomeReportValueLimit, '&'), std::string(kOutcomeReportValueLimit, 'v'), "", "", 5, "", 0,
         "", "", ""},
    };
    for (const OutcomeReport& report : reports) {
        const std::string query = OutcomeReportQuery(report);
        ExpectPlainQuery(query);
        const auto read = ReadOutcomeReportQuery(query);
        ASSERT_TRUE(read) << query;
        EXPECT_EQ(Members(*read), Members(report)) << query;
    }
}

TEST(OutcomeReportTest, QueryNamesTheMembersInOrderAndEncodesEveryOtherByte) {
    // A space becomes %20 and not a plus sign, a plus sign becomes %2B, and é gives two escapes
    // because it is two bytes in UTF-8.
    const OutcomeReport report{"a b", "1.0", "2.0", "candidate", 4, "install", 12300, "full", "10.0.22631", "é+"};
    EXPECT_EQ(OutcomeReportQuery(report),
              "sku=a%20b&installed=1.0&selected=2.0&channel=candidate&code=4&step=install&duration_ms=12300"
              "&transfer=full&os=10.0.22631&updater=%C3%A9%2B");
}

TEST(OutcomeReportTest, MembersInAnyOrderUnknownOnesIgnored) {
    // Members that are absent stay empty or 0. The second query also has an empty member between
    // two ampersands and a bare flag, which are passed over, and its 0700 reads as decimal 700,
    // not as octal.
    const std::pair<std::string, OutcomeReport> cases[] = {
        {"code=3&sku=app", {"app", "", "", "", 3, "", 0, "", "", ""}},
        {"utm=x&code=12&next=&sku=app&selected=2.0&&flag&duration_ms=0700",
         {"app", "", "2.0", "", 12, "", 700, "", "", ""}},
        // '+' is no space here; hex digits in either case; unknown members are not decoded.
        {"sku=a+b%c3%A9&code=0&other=%zz", {"a+b\xc3\xa9", "", "", "", 0, "", 0, "", "", ""}},
        // A member without '=' has an empty value.
        {"sku=app&code=0&selected", {"app", "", "", "", 0, "", 0, "", "", ""}},
    };
    for (const auto& [query, expected] : cases) {
        const auto read = ReadOutcomeReportQuery(query);
        ASSERT_TRUE(read) << query;
        EXPECT_EQ(Members(*read), Members(expected)) << query;
    }
}

TEST(OutcomeReportTest, UnusableQueriesReadAsNothing) {
    const std::string tooLong(kOutcomeReportValueLimit + 1, 'a');
    std::string escapedTooLong;
    // The loop includes the limit itself, so the value decodes to one letter more than is allowed.
    for (std::size_t i = 0; i <= kOutcomeReportValueLimit; ++i) {
        escapedTooLong += "%41";
    }
    // A known member that is malformed spoils the whole query, even an optional one such as os or
    // duration_ms. 2147483648 and 9223372036854775808 are one past the largest signed 32-bit and
    // 64-bit values, and %203 decodes to a space before the 3.
    const std::string unusable[] = {
        "",
        "code=3",                           // no SKU
        "sku=&code=3",                      // an empty one
        "sku=app",                          // no code
        "sku=app&code=",                    // an empty one
        "sku=app&code",                     //
        "sku=app&code=-1",                  // not plain decimal numbers
        "sku=app&code=+3",                  //
        "sku=app&code=3.0",                 //
        "sku=app&code=%203",                //
        "sku=app&code=0x10",                //
        "sku=app&code=2147483648",          // out of range
        "sku=app&code=99999999999999999999",
        "sku=app&code=3&duration_ms=-100",
        "sku=app&code=3&duration_ms=1e3",
        "sku=app&code=3&duration_ms=",
        "sku=app&code=3&duration_ms=9223372036854775808",
        "sku=a%&code=3",                    // bad escapes
        "sku=a%4&code=3",
        "sku=a%zz&code=3",
        "sku=a%4g&code=3",
        "sku=app&code=3&os=10%",
        "sku=a&sku=b&code=3",               // a member twice
        "sku=app&code=3&code=3",
        "sku=app&code=3&" + std::string("updater=") + tooLong,  // a value over the limit
        "sku=" + escapedTooLong + "&code=3",
    };
    for (const std::string& query : unusable) {
        EXPECT_FALSE(ReadOutcomeReportQuery(query)) << query;
    }
}

TEST(OutcomeReportTest, OutcomeNamesByCode) {
    // Gaps in the numbering, such as 1 and 7, must read as unknown just as 18 and -3 outside it
    // do.
    const std::pair<int, std::string> names[] = {
        {0, "up-to-date"},        {2, "update-available"},      {3, "installed"},
        {4, "installed-restart-needed"}, {5, "cancelled"},     {6, "another-updater-running"},
        {10, "no-answer"},        {11, "release-refused"},      {12, "download-failed"},
        {13, "verification-failed"}, {14, "install-failed"},    {15, "no-user-folder"},
        {16, "unsupported-platform"}, {17, "server-busy"},
        {1, "unknown"},           {7, "unknown"},               {18, "unknown"},
        {-3, "unknown"},          {3010, "unknown"},
    };
    for (const auto& [code, name] : names) {
        EXPECT_EQ(OutcomeCodeName(code), name) << code;
    }
}

}  // namespace
