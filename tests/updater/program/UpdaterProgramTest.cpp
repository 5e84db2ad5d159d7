// The updater program as its users meet it: started with a command line, it updates
// the product from the resources server, runs its installer and starts it again; or it
// ends with the exit code and the text its failure calls for.
#include "ChildProcess.h"
#include "CloseButton.h"
#include "Environment.h"
#include "FailureButtons.h"
#include "Files.h"
#include "MappedWindows.h"
#include "ProxyEnvironment.h"
#include "PublishedProduct.h"
#include "ScratchFolder.h"
#include "Screen.h"
#include "TestHttpServer.h"
#include "Tinyproxy.h"
#include "WaitUntil.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/resource.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <ostream>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace Korvane::Testing {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUsage =
    "Usage: updater --product-sku SKU [--server URL] [--affinity AFFINITY] [--installed-version VERSION] "
    "[--check] [--exit-codes] [-- RELAUNCH_ARG [RELAUNCH_ARG ...]]\n"
    "Example: updater --product-sku myproduct --affinity staging -- \"/Application/Korvane/My Product.app\" myarg1 "
    "myarg2\n";
constexpr std::chrono::seconds kRunLimit(30);

// The updater for product "app" with HOME in a temporary folder (so its downloads go
// to HOME/.local/state/updater/downloads) and the recording helper both as the installer the server
// publishes and as the product it starts again: the installer records its arguments in
// installerRecord, the relaunched product (through env, which gives it a record file of
// its own) in productRecord.
class UpdaterProgramTest : public ::testing::Test {
protected:
    UpdaterProgramTest() { std::filesystem::create_directories(home); }

    // The command line of a normal run: product, server, and the product's relaunch.
    std::vector<std::string> Arguments() const {
        return {"--product-sku", "app", "--server", server.Url(""), "--", "/usr/bin/env",
                "ARGV_RECORD_FILE=" + productRecord, "ARGV_EXIT_CODE=0", ArgvRecorderPath(), "--relaunched",
                "two words"};
    }
    // The same without the product's relaunch.
    std::vector<std::string> WithoutRelaunch() const { return {"--product-sku", "app", "--server", server.Url("")}; }
    // Starts the updater; `environment` is added to HOME and the installer's record file.
    std::unique_ptr<ChildProcess> Start(const std::vector<std::string>& arguments,
                                        std::map<std::string, std::string> environment = {}) const {
        environment.emplace("HOME", home);
        environment.emplace("ARGV_RECORD_FILE", installerRecord);
        return std::make_unique<ChildProcess>(UPDATER_PROGRAM_PATH, arguments, environment);
    }
    std::string Downloads(const std::string& name) const { return home + "/.local/state/updater/downloads/" + name; }
    std::string SilentInstall() const { return Downloads("Setup.exe") + "\n/VERYSILENT\n/NORESTART\n"; }
    std::string Relaunched() const { return ArgvRecorderPath() + "\n--relaunched\ntwo words\n"; }
    // The "outcome" that the last run recorded for the product; "" without a record.
    std::string RecordedOutcome() const {
        static const std::regex member("\"outcome\":\"([a-z-]+)\"");
        std::smatch found;
        const std::string record = ReadFile(home + "/.local/state/updater/state/last-outcome-app.json");
        return std::regex_search(record, found, member) ? found[1].str() : std::string();
    }

    ScratchFolder folder;
    std::string home = folder.File("home");
    std::string installerRecord = folder.File("installer-arguments.txt");
    std::string productRecord = folder.File("product-arguments.txt");
    ScopedVariable stateFolder{"XDG_STATE_HOME", std::nullopt};
    ScopedVariable logSettings{"UPDATER_LOG", std::nullopt};
    ScopedVariable exitCode{"ARGV_EXIT_CODE", std::nullopt};
    TestHttpServer server;
    const std::string installer = ReadFile(ArgvRecorderPath());
};

TEST_F(UpdaterProgramTest, UpdatesTheProductAndStartsItAgain) {
    PublishProduct(server, "app", "2.0", "Setup.exe", installer);
    MappedWindows shown;
    const auto updater = Start(Arguments());
    EXPECT_EQ(updater->Wait(kRunLimit), 0) << updater->Errors();
    // JUCE shows the window, then makes a new native window for always-on-top.
    EXPECT_GE(shown.Count(), 1);
    EXPECT_EQ(ReadFile(installerRecord), SilentInstall());
    EXPECT_EQ(ReadFile(productRecord), Relaunched());
    EXPECT_TRUE(std::filesystem::is_directory(home + "/.local/state/updater/downloads"));
    EXPECT_FALSE(std::filesystem::exists(Downloads("Setup.exe")));
    EXPECT_FALSE(std::filesystem::exists(Downloads("Setup.exe.confirm")));
    // The installer that ran stays, as the base of the next release's patch.
    EXPECT_EQ(ReadFile(home + "/.local/state/updater/state/base-soft_app"), installer);
    EXPECT_EQ(updater->Output(), "");
}

TEST_F(UpdaterProgramTest, ResumesADownloadWhoseConnectionWasCut) {
    // Padded behind its last section (the program still runs), so that the break comes
    // after the 32768 bytes that a resume fetches again.
    const std::string padded = installer + std::string(200000, '\0');
    PublishProduct(server, "app", "2.0", "Setup.exe", padded);
    server.Route("/files/Setup.exe", [padded](const ReceivedRequest& request) {
        Reply reply = ServeContent(padded, request);
        if (!request.HasHeader("Range")) {
            reply.closeAfter = 150000;
        }
        return reply;
    });
    const auto updater = Start(Arguments());
    EXPECT_EQ(updater->Wait(kRunLimit), 0) << updater->Errors();
    const auto transfers = server.RequestsStartingWith("/files/");
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[1].Header("Range"), "bytes=" + std::to_string(150000 - 32768) + "-");
    EXPECT_EQ(ReadFile(installerRecord), SilentInstall());
    EXPECT_EQ(ReadFile(productRecord), Relaunched());
}

TEST_F(UpdaterProgramTest, UpdatesThroughTheProxyOfTheEnvironment) {
    Tinyproxy proxy;
    ProxyEnvironment environment({{"http_proxy", proxy.Url()}});
    PublishProduct(server, "app", "2.0", "Setup.exe", installer);
    const auto updater = Start(Arguments());
    EXPECT_EQ(updater->Wait(kRunLimit), 0) << updater->Errors();
    EXPECT_EQ(ReadFile(installerRecord), SilentInstall());
    EXPECT_EQ(ReadFile(productRecord), Relaunched());
    // The product query and the download went to the proxy in absolute form, and the
    // server saw exactly what the proxy passed on: nothing went direct.
    const auto reached = server.Requests();
    const auto requests = proxy.Requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0], "GET " + server.Url("/api/resources/soft/app/windows/latest") + " HTTP/1.1");
    EXPECT_EQ(requests[1], "GET " + server.Url("/files/Setup.exe") + " HTTP/1.1");
    ASSERT_EQ(reached.size(), requests.size());
    for (std::size_t i = 0; i < reached.size(); ++i) {
        EXPECT_EQ(requests[i], reached[i].method + " " + server.Url(reached[i].target) + " HTTP/1.1");
    }
}

// Closing the window while the server has gone quiet in the middle of the installer
// ends the process at once: it does not wait for the connection's read time-out.
TEST_F(UpdaterProgramTest, ClosingTheWindowDuringAStalledTransferEndsTheProcess) {
    const std::string padded = installer + std::string(400000, '\0');
    PublishProduct(server, "app", "2.0", "Setup.exe", padded);
    server.Route("/files/Setup.exe", [padded](const ReceivedRequest& request) {
        Reply reply = ServeContent(padded, request);
        reply.stallAfter = 100000;
        reply.stallFor = std::chrono::minutes(5);  // ended early when the server goes
        return reply;
    });
    const auto updater = Start(Arguments());

    const std::optional<ScreenArea> close = WaitForCloseButton(
        *updater,
        [&] {
            std::error_code error;
            return std::filesystem::file_size(Downloads("Setup.exe"), error) >= 65536 && !error;
        },
        20s);
    ASSERT_TRUE(close) << "no stalled transfer with a window; updater running: " << updater->Running();
    ASSERT_TRUE(ClickAt(close->x + close->width / 2, close->y + close->height / 2));
    EXPECT_EQ(updater->Wait(10s), 0);
    EXPECT_EQ(server.RequestsStartingWith("/files/").size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(installerRecord));
    // Nothing was installed: the product, left whole, is started again.
    EXPECT_EQ(ReadFile(productRecord), Relaunched());
    EXPECT_EQ(RecordedOutcome(), "cancelled");
}

// Kills, when it goes, the process whose id the file names (if it names one by then).
class KilledAtEnd {
public:
    explicit KilledAtEnd(std::string pidFile) : pidFile_(std::move(pidFile)) {}
    ~KilledAtEnd() {
        if (const pid_t pid = std::atoi(ReadFile(pidFile_).c_str()); pid > 0) {
            kill(pid, SIGKILL);
        }
    }
    KilledAtEnd(const KilledAtEnd&) = delete;
    KilledAtEnd& operator=(const KilledAtEnd&) = delete;

private:
    std::string pidFile_;
};

// Closing the window while the installer hangs ends the updater within a second, with
// exit code 0, without the relaunch and with one log line; the installer is left
// running, as stopping it half-way could break the product. Until the close the window
// keeps answering: under the pointer its close button is drawn lighter.
TEST_F(UpdaterProgramTest, ClosingTheWindowDuringAHungInstallLeavesTheInstallerRunning) {
    const std::string pidFile = folder.File("installer.pid");
    KilledAtEnd hungInstaller(pidFile);
    // It records its process id and lets go of the updater's output, whose end the
    // test waits for, before it sleeps.
    const std::string script =
        "#!/bin/sh\n"
        "exec </dev/null >/dev/null 2>&1\n"
        "echo $$ >\"$INSTALLER_PID_FILE.part\" && mv \"$INSTALLER_PID_FILE.part\" \"$INSTALLER_PID_FILE\"\n"
        "exec sleep 600\n";
    PublishProduct(server, "app", "2.0", "Setup.exe", script);
    const auto updater = Start(Arguments(), {{"INSTALLER_PID_FILE", pidFile}, {"UPDATER_LOG", "warning"}});

    const std::optional<ScreenArea> close =
        WaitForCloseButton(*updater, [&] { return std::filesystem::exists(pidFile); }, 20s);
    ASSERT_TRUE(close) << "no running installer with a window; updater running: " << updater->Running();
    ASSERT_TRUE(MovePointerTo(close->x + close->width / 2, close->y + close->height / 2));
    EXPECT_TRUE(WaitUntil([&] { return !ColourBounds(CaptureScreen(), *close, 0x000000); }, 5s))
        << "the close button was not redrawn under the pointer";

    ASSERT_TRUE(ClickAtPointer());
    // From the return of xdotool, which has sent the click by then.
    const auto clicked = std::chrono::steady_clock::now();
    const std::optional<int> exitCode = updater->Wait(10s);
    const auto closing =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - clicked);
    EXPECT_EQ(exitCode, 0) << updater->Errors();
    EXPECT_LE(closing.count(), 1000) << "milliseconds from the click to the end";
    EXPECT_FALSE(std::filesystem::exists(productRecord));

    const std::string pid = std::to_string(std::atoi(ReadFile(pidFile).c_str()));
    EXPECT_NE(ReadFile("/proc/" + pid + "/cmdline").find("sleep"), std::string::npos)
        << "the installer (pid " << pid << ") no longer runs";
    const std::string line = "Closed during the install; the installer " + Downloads("Setup.exe") + " keeps running";
    const std::string& log = updater->Output();
    EXPECT_NE(log.find(line), std::string::npos) << log;
    EXPECT_EQ(log.find(line), log.rfind(line)) << log;
}

struct RefusedStart {
    const char* name;
    bool reachable;  // false: nothing listens at the server address
};

void PrintTo(const RefusedStart& start, std::ostream* out) { *out << start.name; }

class RefusedStartTest : public UpdaterProgramTest, public ::testing::WithParamInterface<RefusedStart> {};

// The update cannot begin: without a word and before any window, the product is
// started again in the updater's place; without a product to start, exit code 1.
TEST_P(RefusedStartTest, StartsTheProductAgainOrEndsWithExitCode1) {
    for (const bool relaunch : {true, false}) {
        SCOPED_TRACE(relaunch);
        std::vector<std::string> arguments = relaunch ? Arguments() : WithoutRelaunch();
        if (!GetParam().reachable) {
            arguments[3] = "http://127.0.0.1:" + std::to_string(UnusedPort());
        }
        MappedWindows shown;
        const auto updater = Start(arguments);
        EXPECT_EQ(updater->Wait(kRunLimit), relaunch ? 0 : 1);
        EXPECT_EQ(shown.Count(), 0);
        EXPECT_EQ(updater->Output(), "");
        EXPECT_EQ(updater->Errors(), "");
        EXPECT_FALSE(std::filesystem::exists(installerRecord));
        EXPECT_EQ(std::filesystem::exists(productRecord), relaunch);
        EXPECT_EQ(RecordedOutcome(), "no-answer");
        std::filesystem::remove(productRecord);
    }
    EXPECT_EQ(server.RequestsStartingWith("/api/").size(), GetParam().reachable ? 2u : 0u);
}

INSTANTIATE_TEST_SUITE_P(UpdaterProgram, RefusedStartTest,
                         ::testing::Values(RefusedStart{"ServerUnreachable", false},
                                           RefusedStart{"ResourcesAnswer404", true}),
                         [](const ::testing::TestParamInfo<RefusedStart>& info) { return std::string(info.param.name); });

// However the server's address is spelt, the updater asks the same resources URL: a
// scheme in capitals or slashes at the end make no "//api/..." request. (The server
// publishes nothing, so each run ends after its first request.)
TEST_F(UpdaterProgramTest, EverySpellingOfTheServerAsksTheSameUrl) {
    const std::string authority = "127.0.0.1:" + std::to_string(server.Port());
    for (const std::string& spelling :
         {"http://" + authority, "http://" + authority + "/", "HTTP://" + authority + "//"}) {
        SCOPED_TRACE(spelling);
        std::vector<std::string> arguments = WithoutRelaunch();
        arguments[3] = spelling;
        const auto updater = Start(arguments);
        EXPECT_EQ(updater->Wait(kRunLimit), 1) << updater->Errors();
    }
    std::vector<std::string> targets;
    for (const ReceivedRequest& request : server.Requests()) {
        targets.push_back(request.target);
    }
    EXPECT_EQ(targets, std::vector<std::string>(3, ResourcesPath("app")));
}

// An updater built without trusted keys says at every run, in one log line, that it
// takes releases unauthenticated; the tests' build is one.
TEST_F(UpdaterProgramTest, UnsignedBuildWarnsInItsLog) {
    const std::string warning = "This updater was built without trusted keys: releases are not authenticated";
    for (const std::vector<std::string>& arguments : {WithoutRelaunch(), std::vector<std::string>{"--product-sku"}}) {
        const auto updater = Start(arguments, {{"UPDATER_LOG", "update_manager:warning"}});
        EXPECT_EQ(updater->Wait(kRunLimit), 1);
        const std::string& log = updater->Output();
        EXPECT_NE(log.find(warning), std::string::npos) << log;
        EXPECT_EQ(log.find(warning), log.rfind(warning)) << log;
    }
}

// The program's configuration is logged once at every start that gets as far as the
// update: the program data folder and the program's own file.
TEST_F(UpdaterProgramTest, ConfigurationIsLoggedOnce) {
    const auto updater = Start(WithoutRelaunch(), {{"UPDATER_LOG", "description:info"}});
    EXPECT_EQ(updater->Wait(kRunLimit), 1);
    const std::string& log = updater->Output();
    for (const std::string line : {"[CONF] ProgramData Path : ", "[CONF] GetDyLibFullPath filename:"}) {
        EXPECT_NE(log.find(line), std::string::npos) << log;
        EXPECT_EQ(log.find(line), log.rfind(line)) << log;
    }
}

// Resources answers meant to take the updater down: JSON nested 400,000 deep (the
// reader would recurse through the stack), and a refused answer of 512 MiB (of which
// only the first 4 KiB is read). The update cannot start: exit code 1, and the
// updater's peak RSS, as the kernel kept it for this process's waited-for children,
// stays under 60 MB.
TEST_F(UpdaterProgramTest, HostileResourcesAnswersEndWithExitCode1) {
    Reply deep = Respond(200, std::string(400000, '['));
    Reply huge = Respond(500, std::string(1 << 20, 'e'));
    huge.bodyRepeats = 512;
    // A negative length once reached the receive call as a size far beyond its buffer.
    Reply negative;
    negative.raw = "HTTP/1.1 200 OK\r\nContent-Length: -5\r\n\r\n" + std::string(128000, '{');
    for (const Reply& reply : {deep, huge, negative}) {
        SCOPED_TRACE(reply.status);
        server.Route("/api/resources/soft/app/windows/latest", [reply](const ReceivedRequest&) { return reply; });
        MappedWindows shown;
        const auto updater = Start(WithoutRelaunch());
        EXPECT_EQ(updater->Wait(kRunLimit), 1) << updater->Errors();
        EXPECT_EQ(shown.Count(), 0);
        EXPECT_EQ(updater->Errors(), "");
    }
    rusage children{};
    ASSERT_EQ(getrusage(RUSAGE_CHILDREN, &children), 0);
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // A sanitizer's shadow memory alone is larger than the limit: only the exit codes
    // above count there.
    (void)children;
#else
    EXPECT_LT(children.ru_maxrss, 60 * 1000);  // kilobytes
#endif
}

// Neither a refusal nor a malformed answer (a negative length once reached the receive
// call as a size far beyond its buffer) runs anything; the product, left whole, is
// started again.
TEST_F(UpdaterProgramTest, RefusedOrMalformedInstallerAnswersRunNothingAndStartTheProductAgain) {
    PublishProduct(server, "app", "2.0", "Setup.exe", installer);
    Reply negative;
    negative.raw = "HTTP/1.1 200 OK\r\nContent-Length: -1\r\n\r\n" + std::string(128000, 'x');
    for (const Reply& reply : {Respond(404, "gone"), negative}) {
        SCOPED_TRACE(reply.status);
        server.Route("/files/Setup.exe", [reply](const ReceivedRequest&) { return reply; });
        const auto updater = Start(Arguments());
        EXPECT_EQ(updater->Wait(kRunLimit), 0) << updater->Errors();
        EXPECT_FALSE(server.RequestsStartingWith("/files/").empty());
        EXPECT_FALSE(std::filesystem::exists(installerRecord));
        EXPECT_EQ(ReadFile(productRecord), Relaunched());
        EXPECT_EQ(RecordedOutcome(), "download-failed");
        std::filesystem::remove(productRecord);
    }
}

// A failed install keeps the window open with "Install failed." and two buttons; the
// test reads them off the screen and clicks "Quit". The installer rolled back, so the
// product is started again.
TEST_F(UpdaterProgramTest, FailedInstallWaitsForQuit) {
    constexpr std::uint32_t kWindowBackground = 0xf7f7f7;
    constexpr std::uint32_t kBarFill = 0x00bcfa;
    PublishProduct(server, "app", "2.0", "Setup.exe", installer);
    const auto updater = Start(Arguments(), {{"ARGV_EXIT_CODE", "1603"}});

    const FailureButtons seen = WaitForFailureButtons(*updater, 20s);
    const auto& [window, launchInstaller, quit, screen] = seen;
    ASSERT_TRUE(launchInstaller && quit) << "no buttons on the screen; updater running: " << updater->Running()
                                         << "\n" << updater->Errors();
    EXPECT_EQ(ReadFile(installerRecord), SilentInstall());

    // Two 110 x 30 buttons, centred at a quarter and three quarters of the 500 px panel.
    for (const ScreenArea& button : {*launchInstaller, *quit}) {
        EXPECT_NEAR(button.width, 110, 2);
        EXPECT_NEAR(button.height, 30, 2);
        EXPECT_TRUE(ColourBounds(screen, button, 0xffffff)) << "button text";
    }
    EXPECT_EQ(quit->x - launchInstaller->x, 250);
    EXPECT_EQ(quit->y, launchInstaller->y);
    // The panel's origin, from the first button's centre at (125, 80).
    const int panelX = launchInstaller->x + launchInstaller->width / 2 - 125;
    const int panelY = launchInstaller->y + launchInstaller->height / 2 - 80;
    EXPECT_EQ(screen.Pixel(panelX + 5, panelY + 110), kWindowBackground);
    // The bar is hidden: its strip above the buttons is bare background, and its fill
    // colour is nowhere in the window.
    EXPECT_TRUE(Uniform(screen, {panelX + 25, panelY + 55, 450, 9}, kWindowBackground));
    EXPECT_FALSE(ColourBounds(screen, *window, kBarFill));
    // The message line has text.
    EXPECT_FALSE(Uniform(screen, {panelX, panelY, 500, 60}, kWindowBackground));

    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(updater->Running()) << "the window stays until the user acts";
    ASSERT_TRUE(ClickAt(quit->x + quit->width / 2, quit->y + quit->height / 2));
    EXPECT_EQ(updater->Wait(10s), 0);
    EXPECT_EQ(ReadFile(productRecord), Relaunched());
    EXPECT_EQ(RecordedOutcome(), "install-failed");
}

struct BadCommandLine {
    const char* name;
    std::vector<std::string> arguments;
    bool display;
};

void PrintTo(const BadCommandLine& line, std::ostream* out) { *out << line.name; }

class BadCommandLineTest : public UpdaterProgramTest, public ::testing::WithParamInterface<BadCommandLine> {};

TEST_P(BadCommandLineTest, PrintsUsageAndEndsWithExitCode1) {
    MappedWindows shown;
    std::optional<ScopedVariable> noDisplay;
    if (!GetParam().display) {
        noDisplay.emplace("DISPLAY", std::nullopt);
    }
    const auto updater = Start(GetParam().arguments);
    EXPECT_EQ(updater->Wait(kRunLimit), 1);
    EXPECT_EQ(shown.Count(), 0);
    EXPECT_EQ(updater->Output(), kUsage);
    EXPECT_EQ(updater->Errors(), "");
    EXPECT_TRUE(server.Requests().empty());
}

INSTANTIATE_TEST_SUITE_P(
    UpdaterProgram, BadCommandLineTest,
    ::testing::Values(BadCommandLine{"NoArguments", {}, true},
                      BadCommandLine{"OptionWithoutValue", {"--product-sku", "app", "--product-sku"}, true},
                      BadCommandLine{"EmptySku", {"--product-sku", ""}, true},
                      BadCommandLine{"SkuAfterDoubleDash", {"--", "--product-sku", "app"}, true},
                      BadCommandLine{"NoArgumentsNoDisplay", {}, false}),
    [](const ::testing::TestParamInfo<BadCommandLine>& info) { return std::string(info.param.name); });

TEST_F(UpdaterProgramTest, WithoutDisplayEndsWithOneLineOnStandardError) {
    PublishProduct(server, "app", "2.0", "Setup.exe", installer);
    ScopedVariable display("DISPLAY", std::nullopt);
    const auto updater = Start(Arguments());
    EXPECT_EQ(updater->Wait(kRunLimit), 1);
    EXPECT_EQ(updater->Errors(), "updater: cannot open a display; the update window needs one (is DISPLAY set?)\n");
    EXPECT_EQ(updater->Output(), "");
    EXPECT_TRUE(server.Requests().empty());
    EXPECT_FALSE(std::filesystem::exists(installerRecord));
}

// Started from a folder of its own, the updater writes nothing there: the release
// notes page goes below its per-user folder, and so does the download. At
// UPDATER_LOG=debug no line shows the permalink's password or query value.
TEST_F(UpdaterProgramTest, WritesOnlyBelowItsPerUserFolderAndLogsNoSecret) {
    std::string content = installer;
    while (Md5Hex(content).find("abc") != std::string::npos) {  // the digest is logged
        content += '\n';
    }
    const std::string permalink =
        "http://user:pw@127.0.0.1:" + std::to_string(server.Port()) + "/files/Setup.exe?token=abc";
    server.RouteContent("/files/Setup.exe", content);
    const std::string document =
        ProductDocument("app", "2.0", permalink, content, R"("release_notes_html": "<p>New</p>")");
    server.Route(ResourcesPath("app"), [document](const ReceivedRequest&) { return Respond(200, document); });
    ScratchFolder workingFolder;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(workingFolder.Path());
    const auto updater = Start(Arguments(), {{"UPDATER_LOG", "debug"}});
    std::filesystem::current_path(previous);
    EXPECT_EQ(updater->Wait(kRunLimit), 0) << updater->Errors();

    EXPECT_EQ(ReadFile(installerRecord), SilentInstall());
    EXPECT_NE(ReadFile(home + "/.local/state/updater/temp/soft_app.html").find("<p>New</p>"), std::string::npos);
    EXPECT_TRUE(std::filesystem::is_empty(workingFolder.Path()));
    const std::string& output = updater->Output();
    EXPECT_NE(output.find("http://user:***@127.0.0.1:"), std::string::npos);
    EXPECT_EQ(output.find("pw"), std::string::npos);
    EXPECT_EQ(output.find("abc"), std::string::npos);
}

// Without its private folder the update cannot begin: exit code 1 and one log line,
// and nothing is written to the folder it was started from instead.
TEST_F(UpdaterProgramTest, WithoutItsPerUserFolderEndsWithExitCode1) {
    PublishProduct(server, "app", "2.0", "Setup.exe", installer);
    std::filesystem::create_directories(home + "/.local/state");
    WriteFile(home + "/.local/state/updater", "in the way");
    ScratchFolder workingFolder;
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(workingFolder.Path());
    const auto updater = Start(WithoutRelaunch(), {{"UPDATER_LOG", "error"}});
    std::filesystem::current_path(previous);
    EXPECT_EQ(updater->Wait(kRunLimit), 1);
    EXPECT_NE(updater->Output().find("Cannot create the private folder " + home + "/.local/state/updater"),
              std::string::npos)
        << updater->Output();
    EXPECT_TRUE(server.RequestsStartingWith("/files/").empty());
    EXPECT_FALSE(std::filesystem::exists(installerRecord));
    EXPECT_TRUE(std::filesystem::is_empty(workingFolder.Path()));
}

}  // namespace
}  // namespace Korvane::Testing
