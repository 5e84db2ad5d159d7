// Outcome reports from the real updater program to real web servers, nginx and Apache:
// the line each run leaves in the host's access log, the runs that send none, a report
// host that never answers, and `updater-publish stats` on the logs the runs produced.
#include "AccessLogStats.h"
#include "ChildProcess.h"
#include "Files.h"
#include "LoggingWebServer.h"
#include "PublishedProduct.h"
#include "ScratchFolder.h"
#include "ShellCommand.h"
#include "TestHttpServer.h"
#include "WaitUntil.h"
#include "platform/FileLock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::Testing {
namespace {

using namespace std::chrono_literals;
using UpdateManager::OutcomeReport;

constexpr std::chrono::seconds kRunLimit(30);

// A tree that updater-publish writes, served from 127.0.0.1 by the in-process server,
// and one install of "app" (a home folder of its own) whose runs report to a real web
// server.
class OutcomeReportProgramTest : public ::testing::TestWithParam<LoggingWebServer::Kind> {
protected:
    void Publish(const std::vector<std::string>& arguments) {
        const CommandResult run = PublishIntoTree(UPDATER_PUBLISH_PATH, tree, server, installer, arguments);
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }

    // Runs the updater with `options` after its server; answers its exit code.
    std::optional<int> Run(const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {"--product-sku", "app", "--server", server.Url(""), "--exit-codes"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ChildProcess updater(UPDATER_PROGRAM_PATH, arguments, {{"HOME", home}});
        const std::optional<int> code = updater.Wait(kRunLimit);
        output = updater.Output() + updater.Errors();
        return code;
    }

    // The reports in the host's log, once it holds `count` of them (or after 5 s).
    std::vector<OutcomeReport> Reports(std::size_t count) const {
        std::vector<OutcomeReport> reports;
        WaitUntil(
            [&] {
                reports.clear();
                for (const std::string& line : host.AccessLogLines()) {
                    if (const auto report = Tools::ReportOfLogLine(line)) {
                        reports.push_back(*report);
                    }
                }
                return reports.size() >= count;
            },
            5s);
        return reports;
    }

    ScratchFolder folder;
    std::string tree = folder.File("tree");
    std::string home = folder.File("home");
    std::string installer = folder.File("Setup.exe");
    std::string output;
    TestHttpServer server;
    LoggingWebServer host{GetParam(), folder.File("host")};
};

// Each run sends one report, whatever its end: an install, a download that fails, a
// document refused and a run that finds another updater at work; the last two read no
// document and report where the last one accepted asked. A document without reports,
// or an install outside the sample, sends none. The log then reads back as statistics.
TEST_P(OutcomeReportProgramTest, EachRunLeavesOneLineInTheHostsLog) {
    std::filesystem::create_directories(home);
    WriteFile(installer, "#!/bin/sh\nexit 0\n");
    std::filesystem::permissions(installer, std::filesystem::perms::owner_all);
    const std::string reportUrl = host.Url("/report");
    Publish({"--version", "2.0", "--report", reportUrl});

    // An install.
    EXPECT_EQ(Run({"--installed-version", "1.0"}), 3) << output;
    std::vector<OutcomeReport> reports = Reports(1);
    ASSERT_EQ(reports.size(), 1u) << host.Errors();
    const OutcomeReport& installed = reports[0];
    EXPECT_EQ(installed.sku, "app");
    EXPECT_EQ(installed.installed, "1.0");
    EXPECT_EQ(installed.selected, "2.0");
    EXPECT_EQ(installed.channel, "stable");
    EXPECT_EQ(installed.code, 3);
    EXPECT_EQ(installed.step, "install");
    EXPECT_EQ(installed.transfer, "full");
    EXPECT_EQ(installed.durationMs % 100, 0);
    EXPECT_LT(installed.durationMs, 30000);
    EXPECT_FALSE(installed.os.empty());
    EXPECT_FALSE(installed.updater.empty());

    // A download that fails: every file of 3.0 is gone from the tree.
    Publish({"--version", "3.0"});
    std::filesystem::remove_all(tree + "/files/soft/app/windows/3.0");
    EXPECT_EQ(Run({"--installed-version", "1.0"}), 12) << output;
    reports = Reports(2);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].code, 12);
    EXPECT_EQ(reports[1].step, "download");
    EXPECT_EQ(reports[1].selected, "3.0");
    EXPECT_NE(reports[1].transfer, "none");

    // A document refused: it is for a release channel this install does not follow.
    const std::string latest = tree + "/api/resources/soft/app/windows/latest";
    std::string document = ReadFile(latest);
    document.insert(document.find('{') + 1, R"("channel": "beta", )");
    WriteFile(latest, document);
    EXPECT_EQ(Run({"--installed-version", "1.0", "--check"}), 11) << output;
    reports = Reports(3);
    ASSERT_EQ(reports.size(), 3u);
    EXPECT_EQ(reports[2].code, 11);
    EXPECT_EQ(reports[2].step, "query");
    EXPECT_EQ(reports[2].selected, "");

    // Another updater holds the product's lock.
    {
        Platform::FileLock lock;
        ASSERT_EQ(lock.TryTake(home + "/.local/state/updater/state/updater-app.lock"),
                  Platform::FileLock::Result::Taken);
        EXPECT_EQ(Run({"--installed-version", "1.0", "--check"}), 6) << output;
    }
    reports = Reports(4);
    ASSERT_EQ(reports.size(), 4u);
    EXPECT_EQ(reports[3].code, 6);

    // Reports turned off: the document read says so, and later runs that read none
    // send none either.
    Publish({"--report", "off"});
    EXPECT_EQ(Run({"--installed-version", "1.0", "--check"}), 2) << output;
    {
        Platform::FileLock lock;
        ASSERT_EQ(lock.TryTake(home + "/.local/state/updater/state/updater-app.lock"),
                  Platform::FileLock::Result::Taken);
        EXPECT_EQ(Run({"--installed-version", "1.0", "--check"}), 6) << output;
    }
    // Reports from no install.
    Publish({"--report", reportUrl, "--report-sample", "0"});
    EXPECT_EQ(Run({"--installed-version", "1.0", "--check"}), 2) << output;
    std::this_thread::sleep_for(500ms);  // time for a line that should not come
    EXPECT_EQ(Reports(4).size(), 4u);

    const CommandResult stats =
        RunShellCommand(ShellQuoted(UPDATER_PUBLISH_PATH) + " stats --json " + ShellQuoted(host.AccessLog()));
    ASSERT_EQ(stats.exitCode, 0) << stats.output;
    for (const char* release :
         {R"("sku":"app","channel":"stable","version":"2.0","attempts":1,"installs":1,"cancelled":0,"failures":0,)",
          R"("version":"3.0","attempts":1,"installs":0,"cancelled":0,"failures":1,"failure_rate":1.000000,)"
          R"("failures_by_code":{"12":1})",
          R"("sku":"app","channel":"","version":"","attempts":1,"installs":0,"cancelled":0,"failures":1,)"
          R"("failure_rate":1.000000,"failures_by_code":{"11":1})"}) {
        EXPECT_NE(stats.output.find(release), std::string::npos) << release << "\n" << stats.output;
    }
    EXPECT_NE(stats.output.find(R"("reports":4,)"), std::string::npos) << stats.output;
}

INSTANTIATE_TEST_SUITE_P(Hosts, OutcomeReportProgramTest,
                         ::testing::Values(LoggingWebServer::Kind::Nginx, LoggingWebServer::Kind::Apache),
                         [](const ::testing::TestParamInfo<LoggingWebServer::Kind>& info) {
                             return std::string(info.param == LoggingWebServer::Kind::Nginx ? "Nginx" : "Apache");
                         });

// Whether a process runs whose command line holds `text`. A process that ends while
// its command line is read is passed over.
bool ProcessRunsWith(const std::string& text) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        std::string commandLine;
        try {
            commandLine = ReadFile((entry.path() / "cmdline").string());
        } catch (const std::exception&) {
            continue;
        }
        if (commandLine.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

// A report host that takes the request and never answers: the product is started again
// at once and the run ends, while the report's own process gives up 2 s after it began.
TEST(StalledReportHostTest, DelaysNeitherTheRelaunchNorTheEnd) {
    ScratchFolder folder;
    const std::string home = folder.File("home");
    std::filesystem::create_directories(home);
    std::mutex mutex;
    std::optional<std::chrono::system_clock::time_point> reported;
    TestHttpServer server;
    TestHttpServer reportHost;
    reportHost.Route("/report", [&](const ReceivedRequest&) {
        {
            const std::lock_guard<std::mutex> lock(mutex);
            reported = std::chrono::system_clock::now();
        }
        Reply stalled = Respond(204, "");
        stalled.headDelay = std::chrono::minutes(5);  // ended early when the server goes
        return stalled;
    });
    PublishProduct(server, "app", "2.0", "Setup.exe", "installer",
                   R"("report": {"url": ")" + reportHost.Url("/report") + R"("})");
    const std::string marker = folder.File("relaunched");
    const auto started = std::chrono::steady_clock::now();
    ChildProcess updater(UPDATER_PROGRAM_PATH,
                         {"--product-sku", "app", "--server", server.Url(""), "--installed-version", "2.0", "--",
                          "/bin/sh", "-c", "date +%s.%N > '" + marker + "'"},
                         {{"HOME", home}});
    EXPECT_EQ(updater.Wait(kRunLimit), 0) << updater.Errors();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);

    ASSERT_TRUE(WaitUntil([&] { return !ReadFile(marker).empty(); }, 10s)) << "the product was not started again";
    ASSERT_TRUE(WaitUntil(
        [&] {
            const std::lock_guard<std::mutex> lock(mutex);
            return reported.has_value();
        },
        10s))
        << "no report was sent";
    const double relaunchedAt = std::stod(ReadFile(marker));
    const std::lock_guard<std::mutex> lock(mutex);
    const double reportedAt = std::chrono::duration<double>(reported->time_since_epoch()).count();
    // The product did not wait for the report's answer, which never came.
    EXPECT_LT(relaunchedAt - reportedAt, 1.5);
    // The report's process gives up by its deadline.
    EXPECT_TRUE(WaitUntil([&] { return !ProcessRunsWith(reportHost.Url("/report")); }, 10s));
}

}  // namespace
}  // namespace Korvane::Testing
