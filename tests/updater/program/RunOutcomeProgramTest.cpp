// How runs of the real updater program end and meet: the lock that lets one updater at
// a time work on a product, --check's line and exit code, and the outcome file that
// every run leaves for the product.
#include "ChildProcess.h"
#include "Environment.h"
#include "Files.h"
#include "PublishedProduct.h"
#include "ScratchFolder.h"
#include "TestHttpServer.h"
#include "WaitUntil.h"
#include "install/ConfirmFile.h"
#include "release/UtcTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::Testing {
namespace {

using namespace std::chrono_literals;

constexpr std::chrono::seconds kRunLimit(30);

// Updaters with HOME in a temporary folder. The installer that the server publishes is
// a script that adds a line to runs.txt, then waits for the file "go" before it ends,
// so that a test can hold an update in its install step.
class RunOutcomeProgramTest : public ::testing::Test {
protected:
    RunOutcomeProgramTest() { std::filesystem::create_directories(home); }

    void PublishHeldInstaller(const std::string& sku) {
        const std::string script = "#!/bin/sh\n"
                                   "echo \"$0\" >>\"" + runs + "\"\n"
                                   "while [ ! -e \"" + go + "\" ]; do sleep 0.05; done\n";
        PublishProduct(server, sku, "2.0", "Setup-" + sku + ".exe", script);
    }
    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& arguments,
                                        std::map<std::string, std::string> environment = {}) const {
        environment.emplace("HOME", home);
        return std::make_unique<ChildProcess>(UPDATER_PROGRAM_PATH, arguments, environment);
    }
    std::vector<std::string> For(const std::string& sku) const {
        return {"--product-sku", sku, "--server", server.Url("")};
    }
    std::string State(const std::string& name) const { return home + "/.local/state/updater/state/" + name; }
    // The lines that installer runs added.
    std::vector<std::string> Runs() const { return Lines(ReadFile(runs)); }
    static std::vector<std::string> Lines(const std::string& text) {
        std::vector<std::string> lines;
        std::size_t start = 0;
        for (std::size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            lines.push_back(text.substr(start, end - start));
        }
        return lines;
    }

    ScratchFolder folder;
    std::string home = folder.File("home");
    std::string runs = folder.File("runs.txt");
    std::string go = folder.File("go");
    ScopedVariable stateFolder{"XDG_STATE_HOME", std::nullopt};
    ScopedVariable logSettings{"UPDATER_LOG", std::nullopt};
    TestHttpServer server;
};

// Updaters started at the same moment for one product: one of them downloads and
// installs; every other one ends with exit code 6 while that install still runs,
// having downloaded nothing. Another product is not held up.
TEST_F(RunOutcomeProgramTest, OneUpdaterPerProductTheOthersEndAtOnce) {
    PublishHeldInstaller("app");
    PublishHeldInstaller("tool");
    for (const int count : {2, 8}) {
        SCOPED_TRACE(count);
        std::filesystem::remove(runs);
        std::filesystem::remove(go);
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        const std::size_t downloadsBefore = server.RequestsStartingWith("/files/Setup-app").size();
        std::vector<std::unique_ptr<ChildProcess>> updaters;
        for (int i = 0; i < count; ++i) {
            updaters.push_back(Start(For("app"), {{"UPDATER_LOG", "update_manager:notice"}}));
        }
        const auto other = Start(For("tool"));
        ASSERT_TRUE(WaitUntil([&] { return Runs().size() == 2; }, 20s)) << ReadFile(runs);

        // Both installs wait for "go": the updaters that lost the race have ended.
        int waiting = 0;
        for (const auto& updater : updaters) {
            if (updater->Running()) {
                ++waiting;
                continue;
            }
            EXPECT_EQ(updater->Wait(1s), 6);
            EXPECT_NE(updater->Output().find("Another updater for app is running; this one ends without changing "
                                             "anything"),
                      std::string::npos)
                << updater->Output();
        }
        EXPECT_EQ(waiting, 1);
        WriteFile(go, "");
        for (const auto& updater : updaters) {
            EXPECT_TRUE(updater->Wait(kRunLimit).has_value());
        }
        EXPECT_EQ(other->Wait(kRunLimit), 0);
        EXPECT_EQ(server.RequestsStartingWith("/files/Setup-app").size() - downloadsBefore, 1u);
        const std::vector<std::string> ran = Runs();
        ASSERT_EQ(ran.size(), 2u);
        EXPECT_NE(ran[0], ran[1]) << "one install of each product";
    }
}

// --check asks the server with every rule of an update, shows no window (it needs no
// display), downloads nothing, prints one line and ends with the outcome's code, which
// the outcome file records too.
TEST_F(RunOutcomeProgramTest, CheckPrintsOneLineAndEndsWithTheOutcomeCode) {
    struct Case {
        const char* name;
        std::function<std::string(TestHttpServer&)> serve;  // the server address to ask
        std::string installed;
        std::string line;
        int code;
    };
    const auto published = [](TestHttpServer& server) {
        PublishProduct(server, "app", "2.0", "Setup.exe", "installer");
        return server.Url("");
    };
    const Case cases[] = {
        {"UpToDate", published, "2.0",
         R"({"sku":"app","installed":"2.0","selected":"2.0","outcome":"up-to-date","code":0})", 0},
        {"Newer", published, "1.5",
         R"({"sku":"app","installed":"1.5","selected":"2.0","outcome":"update-available","code":2})", 2},
        // A document for a release channel that this updater does not follow is refused.
        {"Refused",
         [](TestHttpServer& server) {
             std::string document = ProductDocument("app", "2.0", server.Url("/files/Setup.exe"), "installer");
             document.insert(document.find('{') + 1, R"("channel": "beta", )");
             server.Route(ResourcesPath("app"), [document](const ReceivedRequest&) { return Respond(200, document); });
             return server.Url("");
         },
         "1.5", R"({"sku":"app","installed":"1.5","selected":"","outcome":"release-refused","code":11})", 11},
        {"Unreachable",
         [](TestHttpServer&) { return "http://127.0.0.1:" + std::to_string(UnusedPort()); }, "1.5",
         R"({"sku":"app","installed":"1.5","selected":"","outcome":"no-answer","code":10})", 10},
    };
    ScopedVariable noDisplay("DISPLAY", std::nullopt);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TestHttpServer caseServer;
        const std::string address = c.serve(caseServer);
        const auto check =
            Start({"--product-sku", "app", "--server", address, "--installed-version", c.installed, "--check"});
        EXPECT_EQ(check->Wait(kRunLimit), c.code) << check->Errors();
        EXPECT_EQ(check->Output(), c.line + "\n");
        EXPECT_TRUE(caseServer.RequestsStartingWith("/files/").empty());
        EXPECT_NE(ReadFile(State("last-outcome-app.json")).find("\"code\":" + std::to_string(c.code) + ","),
                  std::string::npos);
    }
}

// The outcome file of a whole update: one line of JSON, replaced whole by each run.
TEST_F(RunOutcomeProgramTest, AnUpdateLeavesItsOutcomeForTheProduct) {
    PublishHeldInstaller("app");
    WriteFile(go, "");
    const auto updater = Start({"--product-sku", "app", "--server", server.Url(""), "--installed-version", "1.0"});
    EXPECT_EQ(updater->Wait(kRunLimit), 0) << updater->Errors();
    const std::string record = ReadFile(State("last-outcome-app.json"));
    const std::string expected = R"({"sku":"app","installed":"1.0","selected":"2.0","outcome":"installed","code":3,)"
                                 R"("step":"install","installer_exit_code":0,"duration_ms":)";
    EXPECT_EQ(record.substr(0, expected.size()), expected) << record;
    EXPECT_EQ(Lines(record).size(), 1u);
    EXPECT_NE(record.find(R"(,"time":")"), std::string::npos);
    for (const auto& entry : std::filesystem::directory_iterator(State(""))) {
        EXPECT_NE(entry.path().extension(), ".tmp") << "a write left behind";
    }
}

// A server that answers busy (429 or 503 with Retry-After), to the document's request or
// to the download's, ends the run with "server-busy" and keeps the time it gave; no
// later run, with a window or --check, asks it again before that time. Once the time
// has passed, the server is asked again.
TEST_F(RunOutcomeProgramTest, ABusyServerIsNotAskedAgainBeforeTheTimeItGave) {
    const auto httpDate = [](std::time_t moment) {
        char text[40];
        std::tm parts{};
        gmtime_r(&moment, &parts);
        std::strftime(text, sizeof text, "%a, %d %b %Y %H:%M:%S GMT", &parts);
        return std::string(text);
    };
    struct Case {
        const char* name;
        std::string path;
        int status;
        std::string retryAfter;
        std::time_t wait;
        const char* step;
    };
    const Case cases[] = {
        {"DocumentBusy", ResourcesPath("app"), 503, "120", 120, "query"},
        {"DocumentBusyUntilADate", ResourcesPath("app"), 503, httpDate(std::time(nullptr) + 600), 600, "query"},
        {"DownloadBusy", "/files/Setup.exe", 429, "60", 60, "download"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        TestHttpServer caseServer;
        PublishProduct(caseServer, "app", "2.0", "Setup.exe", "installer");
        Reply busy = Respond(c.status, "busy");
        busy.headers = {{"Retry-After", c.retryAfter}};
        caseServer.Route(c.path, [busy](const ReceivedRequest&) { return busy; });
        const std::vector<std::string> arguments = {"--product-sku", "app", "--server", caseServer.Url(""),
                                                    "--installed-version", "1.0", "--exit-codes"};

        const std::time_t before = std::time(nullptr);
        const auto first = Start(arguments);
        EXPECT_EQ(first->Wait(kRunLimit), 17) << first->Errors();
        const std::string record = ReadFile(State("last-outcome-app.json"));
        EXPECT_NE(record.find(R"("outcome":"server-busy","code":17,"step":")" + std::string(c.step) + "\""),
                  std::string::npos)
            << record;
        std::string notBefore = ReadFile(State("not-before-app"));
        ASSERT_FALSE(notBefore.empty());
        notBefore.pop_back();
        const std::optional<std::time_t> until = UpdateManager::ParseUtcTime(notBefore);
        ASSERT_TRUE(until.has_value()) << notBefore;
        EXPECT_GE(*until, before + c.wait - 2);
        EXPECT_LE(*until, std::time(nullptr) + c.wait + 2);

        const std::size_t asked = caseServer.Requests().size();
        for (const bool check : {false, true}) {
            std::vector<std::string> again = arguments;
            if (check) {
                again.push_back("--check");
            }
            const auto run = Start(again);
            EXPECT_EQ(run->Wait(kRunLimit), 17) << check;
            if (check) {
                EXPECT_NE(run->Output().find(R"("outcome":"server-busy","code":17)"), std::string::npos)
                    << run->Output();
            }
        }
        EXPECT_EQ(caseServer.Requests().size(), asked) << "the busy server was asked again";
        EXPECT_EQ(ReadFile(State("not-before-app")), notBefore + "\n") << "the wait is not made longer";

        WriteFile(State("not-before-app"), UpdateManager::UtcTimeText(std::time(nullptr) - 1) + "\n");
        PublishProduct(caseServer, "app", "2.0", "Setup.exe", "installer");
        const auto later = Start({"--product-sku", "app", "--server", caseServer.Url(""), "--installed-version", "1.0",
                                  "--check"});
        EXPECT_EQ(later->Wait(kRunLimit), 2) << later->Errors();
        EXPECT_GT(caseServer.Requests().size(), asked);
        EXPECT_FALSE(std::filesystem::exists(State("not-before-app")));
    }
}

// A run killed at each step of an update, then a normal run: the update completes; the
// second run fetches only what the first left to fetch (a resume asks again for the
// 32768 bytes before the break); an installer that ran is not run again; the outcome
// file is whole. Kills between two writes of the engine (after the download verified,
// after its confirm file) are the files such a kill leaves, made here.
TEST_F(RunOutcomeProgramTest, ARunKilledAtAnyStepIsCompletedByTheNext) {
    enum class Kill { DocumentFetch, MidDownload, VerifiedUnconfirmed, Confirmed, InstallerRunning, InstallerEnded };
    struct Case {
        const char* name;
        Kill kill;
        std::string range;    // the second run's one request for the installer; "-" for none
        std::string outcome;  // of the second run
    };
    // The installer adds a line to runs.txt (and for InstallerEnded kills its updater),
    // lets go of the updater's output and waits for "go"; padded behind its end.
    const std::string padding = "#" + std::string(400000, 'p') + "\n";
    const auto installer = [&](bool killsUpdater) {
        return "#!/bin/sh\n"
               "exec </dev/null >/dev/null 2>&1\n"
               "echo run >>\"" + runs + "\"\n" +
               (killsUpdater ? "kill -9 $PPID\n" : "") +
               "while [ ! -e \"" + go + "\" ]; do sleep 0.05; done\n"
               "exit 0\n" + padding;
    };
    const Case cases[] = {
        {"DocumentFetch", Kill::DocumentFetch, "", "installed"},
        {"MidDownload", Kill::MidDownload, "resume", "installed"},
        {"VerifiedUnconfirmed", Kill::VerifiedUnconfirmed, "resume", "installed"},
        {"Confirmed", Kill::Confirmed, "-", "installed"},
        {"InstallerRunning", Kill::InstallerRunning, "-", "up-to-date"},
        {"InstallerEnded", Kill::InstallerEnded, "-", "up-to-date"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(home);
        std::filesystem::create_directories(home);
        std::filesystem::remove(runs);
        std::filesystem::remove(go);
        TestHttpServer caseServer;
        const std::string content = installer(c.kill == Kill::InstallerEnded);
        PublishProduct(caseServer, "app", "2.0", "Setup.exe", content);
        const std::string download = home + "/.local/state/updater/downloads/Setup.exe";
        const std::vector<std::string> arguments = {"--product-sku", "app", "--server", caseServer.Url(""),
                                                    "--installed-version", "1.0"};

        switch (c.kill) {
        case Kill::DocumentFetch: {
            Reply stalled = Respond(200, "{}");
            stalled.headDelay = std::chrono::minutes(5);  // ended early when the server goes
            caseServer.Route(ResourcesPath("app"), [stalled](const ReceivedRequest&) { return stalled; });
            const auto first = Start(arguments);
            ASSERT_TRUE(WaitUntil([&] { return !caseServer.RequestsStartingWith("/api/").empty(); }, 20s));
            first->Kill();
            PublishProduct(caseServer, "app", "2.0", "Setup.exe", content);
            break;
        }
        case Kill::MidDownload: {
            caseServer.Route("/files/Setup.exe", [content](const ReceivedRequest& request) {
                Reply reply = ServeContent(content, request);
                reply.stallAfter = 200000;
                reply.stallFor = std::chrono::minutes(5);
                return reply;
            });
            const auto first = Start(arguments);
            ASSERT_TRUE(WaitUntil(
                [&] {
                    std::error_code error;
                    return std::filesystem::file_size(download, error) >= 100000 && !error;
                },
                20s));
            first->Kill();
            PublishProduct(caseServer, "app", "2.0", "Setup.exe", content);
            break;
        }
        case Kill::VerifiedUnconfirmed:
        case Kill::Confirmed:
            std::filesystem::create_directories(std::filesystem::path(download).parent_path());
            WriteFile(download, content);
            if (c.kill == Kill::Confirmed) {
                ASSERT_TRUE(UpdateManager::WriteConfirmFile(Md5Hex(content), ".exe", download));
            }
            break;
        case Kill::InstallerRunning:
        case Kill::InstallerEnded: {
            const auto first = Start(arguments);
            ASSERT_TRUE(WaitUntil([&] { return Runs().size() == 1; }, 20s));
            if (c.kill == Kill::InstallerRunning) {
                first->Kill();
            } else {
                EXPECT_TRUE(WaitUntil([&] { return !first->Running(); }, 20s));
            }
            break;
        }
        }
        const std::uintmax_t kept = std::filesystem::exists(download) ? std::filesystem::file_size(download) : 0;
        const std::size_t fetchedBefore = caseServer.RequestsStartingWith("/files/").size();

        WriteFile(go, "");
        const auto second = Start(arguments);
        EXPECT_EQ(second->Wait(kRunLimit), 0) << second->Errors();
        const auto fetched = caseServer.RequestsStartingWith("/files/");
        const std::vector<ReceivedRequest> fetchedNow(fetched.begin() + fetchedBefore, fetched.end());
        if (c.range == "-") {
            EXPECT_TRUE(fetchedNow.empty());
        } else {
            ASSERT_EQ(fetchedNow.size(), 1u);
            EXPECT_EQ(fetchedNow[0].Header("Range"),
                      c.range.empty() ? "" : "bytes=" + std::to_string(kept - 32768) + "-");
        }
        EXPECT_EQ(Runs().size(), 1u) << "the installer ran once";
        EXPECT_FALSE(std::filesystem::exists(download)) << "nothing is left to trust later";
        EXPECT_FALSE(std::filesystem::exists(download + ".confirm"));
        const std::string record = ReadFile(State("last-outcome-app.json"));
        EXPECT_EQ(Lines(record).size(), 1u) << record;
        EXPECT_NE(record.find("\"outcome\":\"" + c.outcome + "\""), std::string::npos) << record;
        EXPECT_EQ(record.back(), '\n');
        EXPECT_EQ(record[record.size() - 2], '}');
    }
}

}  // namespace
}  // namespace Korvane::Testing
