// Where a run's outcome report may go and whether this install sends one, and the report
// settings kept between runs in a folder that is the user's.
#include "OutcomeReports.h"

#include "Files.h"
#include "ScratchFolder.h"
#include "release/ReleaseChoice.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace Korvane::Updater {
namespace {

using UpdateManager::ReleaseReport;

TEST(OutcomeReportsTest, AReportGoesOverHttpsWhenTheServerIsAskedOverHttps) {
    const struct {
        const char* url;
        const char* server;
        bool allowed;
    } cases[] = {
        {"https://h/r", "https://updates.example", true},
        {"http://h/r", "https://updates.example", false},
        {"https://h/r", "http://127.0.0.1:8080", true},
        {"http://h/r", "http://127.0.0.1:8080", true},
        {"ftp://h/r", "http://127.0.0.1:8080", false},
        {"file:///tmp/r", "http://127.0.0.1:8080", false},
        {"HTTPS://h/r", "https://updates.example", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ReportUrlAllowed(c.url, c.server), c.allowed) << c.url << " from " << c.server;
    }
}

// The share of installs that report is the sample's, and an install is in it or out of
// it for good (its bucket does not change between runs).
TEST(OutcomeReportsTest, TheSampleTakesItsShareOfInstalls) {
    int inTenPercent = 0;
    for (int i = 0; i < 10000; ++i) {
        UpdateManager::InstallId id{};
        for (std::size_t byte = 0; byte < id.size(); ++byte) {
            id[byte] = static_cast<std::uint8_t>((i * 2654435761u) >> (byte % 4 * 8)) ^ static_cast<std::uint8_t>(byte);
        }
        inTenPercent += InReportSample(id, 1000) ? 1 : 0;
        EXPECT_EQ(InReportSample(id, 1000), InReportSample(id, 1000));
        EXPECT_TRUE(InReportSample(id, 10000));
        EXPECT_FALSE(InReportSample(id, 0));
    }
    EXPECT_NEAR(inTenPercent, 1000, 150);
    // Without an id, only a sample of everyone.
    EXPECT_TRUE(InReportSample(std::nullopt, 10000));
    EXPECT_FALSE(InReportSample(std::nullopt, 9999));
}

TEST(OutcomeReportsTest, TheQueryFollowsTheUrlsOwn) {
    UpdateManager::OutcomeReport report;
    report.sku = "app";
    report.code = 3;
    const std::string query = UpdateManager::OutcomeReportQuery(report);
    EXPECT_EQ(ReportRequestUrl("https://h/r", report), "https://h/r?" + query);
    EXPECT_EQ(ReportRequestUrl("https://h/r?from=updater", report), "https://h/r?from=updater&" + query);
    EXPECT_EQ(ReportRequestUrl("https://h/r#top", report), "https://h/r?" + query);
}

// Settings written are read back; a file that is not settings, too long, or a link
// somewhere else, reads as none; a document without reports removes the file.
TEST(OutcomeReportsTest, KeptSettingsReadBackAndAnythingElseReadsAsNone) {
    Testing::ScratchFolder folder;
    const std::string state = folder.Path().string();
    const std::string path = ReportSettingsFilePath(state, "my/app");
    EXPECT_EQ(std::filesystem::path(path).filename(), "report-my_app.json");

    const ReleaseReport report{"https://h/r?a=\"b\"", 250};
    ASSERT_TRUE(KeepReportSettings(state, "my/app", report));
    EXPECT_TRUE(KeptReportSettings(state, "my/app") == report);

    const struct {
        const char* name;
        std::string content;
    } unusable[] = {
        {"Empty", ""},
        {"NotJson", "https://h/r"},
        {"NoUrl", R"({"sample":"10"})"},
        {"AnotherScheme", R"({"url":"file:///etc/passwd"})"},
        {"SampleOverEveryone", R"({"url":"https://h/r","sample":"10001"})"},
        {"TooLong", R"({"url":"https://h/r","pad":")" + std::string(5000, 'x') + R"("})"},
        {"TooDeep", std::string(100, '[') + std::string(100, ']')},
    };
    for (const auto& c : unusable) {
        Testing::WriteFile(path, c.content);
        EXPECT_FALSE(KeptReportSettings(state, "my/app")) << c.name;
    }
    std::filesystem::remove(path);
    Testing::WriteFile(folder.File("elsewhere.json"), R"({"url":"https://h/r"})");
    std::filesystem::create_symlink(folder.File("elsewhere.json"), path);
    EXPECT_FALSE(KeptReportSettings(state, "my/app")) << "a link is followed";
    std::filesystem::remove(path);

    ASSERT_TRUE(KeepReportSettings(state, "my/app", report));
    ASSERT_TRUE(KeepReportSettings(state, "my/app", std::nullopt));
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_TRUE(KeepReportSettings(state, "my/app", std::nullopt)) << "nothing to remove is no failure";
}

}  // namespace
}  // namespace Korvane::Updater
