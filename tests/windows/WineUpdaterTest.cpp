// The Windows programs as Windows runs them, under Wine: updater.exe updates a product
// published by updater-publish and served from 127.0.0.1 (over HTTP, and over HTTPS
// with the test CA that the test build trusts), resumes a cut transfer, ends at once
// when its window is closed during a stalled transfer, keeps its window open after
// a failed install, installs a Windows Installer package through msiexec, unpacks a ZIP
// archive with paths past 260 characters, and sends its outcome report from a process of
// its own;
// updater-scan.exe finds versions through the
// known folders of the Wine prefix, the registry views and the version resource of
// updater.exe. scripts/test-windows builds the programs and runs this under xvfb-run,
// naming them in WINE_UPDATER, WINE_SCAN, WINE_RECORDER (the recording helper, which
// plays both the installer and the product), WINE_TLS (a folder with server.pem,
// server.key for 127.0.0.1 signed by the trusted test CA, and untrusted.pem,
// untrusted.key signed by another CA) and WINEPREFIX.
#include "ChildProcess.h"
#include "CloseButton.h"
#include "FailureButtons.h"
#include "Files.h"
#include "OpenSslTool.h"
#include "PublishedProduct.h"
#include "ScratchFolder.h"
#include "Screen.h"
#include "TestHttpServer.h"
#include "WaitUntil.h"
#include "platform/WideText.h"

#include <Poco/DateTime.h>
#include <Poco/Path.h>
#include <Poco/Zip/Compress.h>
#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace Korvane::Testing {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr std::chrono::seconds kRunLimit(60);

std::string Setting(const char* name) {
    const char* value = std::getenv(name);
    if (value == nullptr || *value == '\0') {
        throw std::runtime_error(std::string("set ") + name + " (scripts/test-windows does)");
    }
    return value;
}

// A host path as Windows programs under Wine see it: drive Z: is the host's root.
std::string WindowsPath(const std::string& hostPath) {
    std::string path = "Z:" + hostPath;
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// The Wine prefix's drive C: folder of the user's profile.
fs::path WineProfile() { return fs::path(Setting("WINEPREFIX")) / "drive_c" / "users" / getpwuid(getuid())->pw_name; }

// A UTF-8 path on drive C: of the Wine prefix ("C:\\users\\..."), on this machine.
fs::path HostPathOfDriveC(const std::string& windowsPath) {
    std::string relative = windowsPath.substr(3);
    std::replace(relative.begin(), relative.end(), '\\', '/');
    return fs::path(Setting("WINEPREFIX")) / "drive_c" / fs::u8path(relative);
}

// Runs a Windows program under Wine to its end; its exit code (empty when it had to be
// killed) and what it printed.
struct WineRun {
    std::optional<int> exitCode;
    std::string output;
};
WineRun RunWine(const std::vector<std::string>& arguments, std::chrono::seconds limit = kRunLimit) {
    ChildProcess child("wine", arguments);
    WineRun run;
    run.exitCode = child.Wait(limit);
    run.output = child.Output();
    return run;
}

// Every file of the tree that updater-publish wrote, served at its path in the tree.
void ServeTree(TestHttpServer& server, const fs::path& tree) {
    for (const auto& entry : fs::recursive_directory_iterator(tree)) {
        if (entry.is_regular_file()) {
            server.RouteContent("/" + fs::relative(entry.path(), tree).generic_string(), ReadFile(entry.path().string()));
        }
    }
}

// updater.exe for product `sku` ("app" unless a test says otherwise): the server
// publishes the recording helper (padded by `padding` bytes behind its last section)
// as the installer of version 2.0, named `installerName`, and the relaunch starts a
// copy of it named product.exe. Both record their command lines in the record folder,
// named after the file started (Setup.txt, product.txt). (Windows joins the relaunch
// arguments with spaces, unquoted, so these have none.)
class WineUpdaterTest : public ::testing::Test {
protected:
    WineUpdaterTest() {
        fs::create_directories(records);
        fs::copy_file(Setting("WINE_RECORDER"), product);
        fs::remove(downloads / "Setup.exe");
        fs::remove(downloads / "Setup.exe.confirm");
    }

    // Publishes the installer with updater-publish and serves the tree.
    // The padding is bytes no compression shrinks, so that the installer compressed for
    // transport, which updater.exe fetches in the installer's place, is as large too.
    void Publish(TestHttpServer& server, std::size_t padding = 0) {
        const std::string installer = folder.File(installerName);
        WriteFile(installer, ReadFile(Setting("WINE_RECORDER")) + RandomBytes(7, padding));
        PublishInstaller(server, installer);
    }
    // Publishes `installer` as version 2.0 into a new tree, with `options` besides, and
    // serves the tree.
    void PublishInstaller(TestHttpServer& server, const std::string& installer,
                          const std::vector<std::string>& options = {}) {
        fs::remove_all(folder.File("tree"));
        std::vector<std::string> arguments{"--out", folder.File("tree"), "--base-url", server.Url(""), "--sku", sku,
                                           "--version", "2.0", "--installer", installer};
        arguments.insert(arguments.end(), options.begin(), options.end());
        ASSERT_EQ(RunProgram(UPDATER_PUBLISH_PATH, arguments), 0);
        ServeTree(server, folder.File("tree"));
    }

    // Starts updater.exe with `options` before the relaunch arguments.
    std::unique_ptr<ChildProcess> Start(const TestHttpServer& server,
                                        std::map<std::string, std::string> environment = {},
                                        const std::vector<std::string>& options = {}) {
        environment.emplace("ARGV_RECORD_FOLDER", WindowsPath(records));
        std::vector<std::string> arguments{Setting("WINE_UPDATER"), "--product-sku", sku, "--server", server.Url("")};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.insert(arguments.end(), {"--", WindowsPath(product), "--relaunched", "--mode=2"});
        return std::make_unique<ChildProcess>("wine", arguments, environment);
    }

    // The local application data folder is `windowsPath` (UTF-8, on drive C:).
    void UseLocalAppData(const std::string& windowsPath) {
        localAppData = windowsPath;
        downloads = HostPathOfDriveC(localAppData + "\\updater\\downloads");
    }

    // The installer compressed for transport as published, and where updater.exe keeps
    // it while it fetches it ("" when it has no such file).
    std::string CompressedPath() const { return "/files/soft/app/windows/2.0/" + installerName + ".zst"; }
    std::string Compressed() const { return ReadFile(folder.File("tree") + CompressedPath()); }
    fs::path FetchedCompressed() const {
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(downloads, error)) {
            if (entry.path().filename().string().rfind(installerName + ".zst-", 0) == 0) {
                return entry.path();
            }
        }
        return fs::path();
    }
    // The size of what updater.exe kept of the compressed installer so far.
    std::uintmax_t FetchedCompressedSize() const {
        std::error_code error;
        const std::uintmax_t size = fs::file_size(FetchedCompressed(), error);
        return error ? 0 : size;
    }

    std::string InstallerRecord(const std::string& name = "Setup") const { return ReadFile(records + "/" + name + ".txt"); }
    std::string ProductRecord() const { return ReadFileWhenItReads(records + "/product.txt", Relaunched()); }
    std::string Relaunched() const { return WindowsPath(product) + "\n--relaunched\n--mode=2\n"; }
    std::string SilentInstall(const std::string& downloadName = "Setup.exe") const {
        return localAppData + "\\updater\\downloads\\" + downloadName + "\n/VERYSILENT\n/NORESTART\n";
    }

    ScratchFolder folder;
    std::string sku = "app";
    std::string installerName = "Setup.exe";
    std::string records = folder.File("records");
    std::string product = folder.File("product.exe");
    // The user's local application data folder as Windows names it, and the updater's
    // download folder below it, on this machine.
    std::string localAppData = "C:\\users\\" + std::string(getpwuid(getuid())->pw_name) + "\\AppData\\Local";
    fs::path downloads = WineProfile() / "AppData/Local/updater/downloads";
};

// UTF-8 text as the bytes of UTF-16LE.
std::string Utf16Le(const std::string& text) {
    std::string bytes;
    auto unit = [&bytes](char32_t value) {
        bytes += static_cast<char>(value & 0xff);
        bytes += static_cast<char>((value >> 8) & 0xff);
    };
    for (const wchar_t c : Platform::WideFromUtf8(text)) {
        const char32_t code = static_cast<char32_t>(c);
        if (code >= 0x10000) {
            unit(0xd800 + ((code - 0x10000) >> 10));
            unit(0xdc00 + ((code - 0x10000) & 0x3ff));
        } else {
            unit(code);
        }
    }
    return bytes;
}

// The user's local application data folder moved to `windowsPath` (UTF-8, on drive C:,
// made here) in the prefix's shell folder settings, as Windows does when a user moves
// it. The settings as they were, and no folder, once the object goes.
class MovedLocalAppData {
public:
    explicit MovedLocalAppData(const std::string& windowsPath) : folder_(HostPathOfDriveC(windowsPath)) {
        fs::path top = folder_;
        while (!fs::exists(top.parent_path())) {
            top = top.parent_path();
        }
        made_ = fs::exists(top) ? fs::path() : top;
        fs::create_directories(folder_);
        for (int i = 0; i < 2; ++i) {
            saved_[i] = scratch_.File("saved" + std::to_string(i) + ".reg");
            RunWine({"reg", "export", std::string("HKCU\\") + kKeys[i], WindowsPath(saved_[i]), "/y"});
        }
        // A .reg file in UTF-16 carries any letters, where a command line would pass
        // through the code page of the locale Wine runs in.
        std::string escaped;
        for (const char c : windowsPath) {
            escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
        }
        std::string expandable;  // REG_EXPAND_SZ, as "hex(2):" bytes with the terminating zero
        for (const char c : Utf16Le(windowsPath) + std::string(2, '\0')) {
            static const char kDigits[] = "0123456789abcdef";
            const auto byte = static_cast<unsigned char>(c);
            expandable += std::string(expandable.empty() ? "" : ",") + kDigits[byte >> 4] + kDigits[byte & 15];
        }
        const std::string settings = std::string("Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\") +
                                     kKeys[0] + "]\r\n\"Local AppData\"=hex(2):" + expandable +
                                     "\r\n\r\n[HKEY_CURRENT_USER\\" + kKeys[1] + "]\r\n\"Local AppData\"=\"" + escaped +
                                     "\"\r\n";
        WriteFile(scratch_.File("moved.reg"), "\xff\xfe" + Utf16Le(settings));
        imported_ = RunWine({"reg", "import", WindowsPath(scratch_.File("moved.reg"))}).exitCode == 0;
    }
    ~MovedLocalAppData() {
        for (const std::string& saved : saved_) {
            RunWine({"reg", "import", WindowsPath(saved)});
        }
        if (!made_.empty()) {
            fs::remove_all(made_);
        }
    }
    MovedLocalAppData(const MovedLocalAppData&) = delete;
    MovedLocalAppData& operator=(const MovedLocalAppData&) = delete;

    bool Imported() const { return imported_; }

private:
    static constexpr const char* kKeys[2] = {"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\User Shell Folders",
                                             "Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders"};
    ScratchFolder scratch_;
    fs::path folder_;
    fs::path made_;
    std::string saved_[2];
    bool imported_ = false;
};

// "Zoë Ярослава 张伟": Latin-1, Cyrillic and CJK letters, none of them in one ANSI code page.
const std::string kUserName =
    "Zo\xc3\xab \xd0\xaf\xd1\x80\xd0\xbe\xd1\x81\xd0\xbb\xd0\xb0\xd0\xb2\xd0\xb0 \xe5\xbc\xa0\xe4\xbc\x9f";

// Where a whole update runs: over HTTP or HTTPS; in the prefix's own profile or with the
// local application data folder moved to a user folder named in other scripts; with a
// download path past the 260 characters of the plain Windows file functions, reached
// by a SKU so long that the installer (whose published name is too long to be used)
// is stored under the product's name.
struct WholeUpdate {
    const char* name;
    bool tls;
    bool movedLocalAppData;
    std::size_t downloadPathLength;  // 0: the installer keeps its name
};

void PrintTo(const WholeUpdate& update, std::ostream* out) { *out << update.name; }

class WholeUpdateTest : public WineUpdaterTest, public ::testing::WithParamInterface<WholeUpdate> {};

// Download, verification, the silent install and the relaunch; nothing left behind.
TEST_P(WholeUpdateTest, UpdatesTheProductAndStartsItAgain) {
    std::optional<MovedLocalAppData> moved;
    if (GetParam().movedLocalAppData) {
        UseLocalAppData("C:\\users\\" + kUserName + "\\AppData\\Local");
        moved.emplace(localAppData);
        ASSERT_TRUE(moved->Imported());
    }
    std::string downloadName = "Setup.exe";
    if (GetParam().downloadPathLength > 0) {
        installerName = "Setup-" + std::string(120, 'x') + ".exe";
        const std::size_t folderLength = (localAppData + "\\updater\\downloads\\soft_").size();
        sku = "app-" + std::string(GetParam().downloadPathLength - folderLength - 4, 's');
        downloadName = "soft_" + sku;
    }
    const std::string tls = GetParam().tls ? Setting("WINE_TLS") : "";
    auto server = GetParam().tls ? std::make_unique<TestHttpServer>(tls + "/server.pem", tls + "/server.key")
                                 : std::make_unique<TestHttpServer>();
    Publish(*server);
    const auto updater = Start(*server);
    EXPECT_EQ(updater->Wait(kRunLimit), 0) << updater->Errors() << updater->Output();
    EXPECT_EQ(InstallerRecord(fs::path(downloadName).stem().string()), SilentInstall(downloadName));
    EXPECT_EQ(ProductRecord(), Relaunched());
    EXPECT_TRUE(fs::is_directory(downloads));
    EXPECT_FALSE(fs::exists(downloads / downloadName));
    EXPECT_FALSE(fs::exists(downloads / (downloadName + ".confirm")));
    EXPECT_EQ(server->RequestsStartingWith("/files/").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Wine, WholeUpdateTest,
                         ::testing::Values(WholeUpdate{"Http", false, false, 0}, WholeUpdate{"Https", true, false, 0},
                                           WholeUpdate{"UserFolderInOtherScripts", false, true, 0},
                                           WholeUpdate{"DownloadPathPast260Characters", false, false, 280}),
                         [](const ::testing::TestParamInfo<WholeUpdate>& info) { return std::string(info.param.name); });

// A release published as a ZIP archive is unpacked where it was downloaded, not run,
// with files whose paths pass 260 characters there: each is in place with its bytes,
// the archive and its confirm file are gone, and the product is started again.
TEST_F(WineUpdaterTest, AnArchiveIsUnpackedWithPathsPast260Characters) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"app/" + std::string(110, 'f') + "/" + std::string(110, 'g') + "/long.txt", "far down\n"},
        {"app/" + kUserName + "/short.txt", "in other scripts\n"},
    };
    std::ostringstream bytes;
    Poco::Zip::Compress compress(bytes, true);
    for (const auto& [name, content] : files) {
        std::istringstream in(content);
        compress.addFile(in, Poco::DateTime(), Poco::Path(name, Poco::Path::PATH_UNIX));
    }
    compress.close();
    installerName = "product.zip";
    WriteFile(folder.File(installerName), bytes.str());
    TestHttpServer server;
    PublishInstaller(server, folder.File(installerName));
    fs::remove_all(downloads / "app");
    const auto updater = Start(server);
    EXPECT_EQ(updater->Wait(kRunLimit), 0) << updater->Output();
    for (const auto& [name, content] : files) {
        const fs::path unpacked = downloads / fs::u8path(name);
        EXPECT_EQ(ReadFile(unpacked.string()), content) << name;
    }
    EXPECT_GT((localAppData + "\\updater\\downloads\\" + files[0].first).size(), 260u);
    EXPECT_FALSE(fs::exists(downloads / installerName));
    EXPECT_FALSE(fs::exists(downloads / (installerName + ".confirm")));
    EXPECT_FALSE(fs::exists(records + "/Setup.txt"));
    EXPECT_EQ(ProductRecord(), Relaunched());
    fs::remove_all(downloads / "app");
}

// A server whose certificate no trusted CA signed: the update cannot begin, and the
// product, left whole, is started again.
TEST_F(WineUpdaterTest, RefusesAnUntrustedCertificate) {
    const std::string tls = Setting("WINE_TLS");
    TestHttpServer server(tls + "/untrusted.pem", tls + "/untrusted.key");
    Publish(server);
    const auto updater = Start(server);
    EXPECT_EQ(updater->Wait(kRunLimit), 0);
    EXPECT_TRUE(server.RequestsStartingWith("/").empty());
    EXPECT_FALSE(fs::exists(records + "/Setup.txt"));
    EXPECT_EQ(ProductRecord(), Relaunched());
}

// The first transfer (of the compressed installer) breaks off; the second asks for the
// rest with a range, from 32768 bytes before the break.
TEST_F(WineUpdaterTest, ResumesADownloadWhoseConnectionWasCut) {
    TestHttpServer server;
    Publish(server, 200000);
    const std::string compressed = Compressed();
    ASSERT_GT(compressed.size(), 150000u);
    server.Route(CompressedPath(), [compressed](const ReceivedRequest& request) {
        Reply reply = ServeContent(compressed, request);
        if (!request.HasHeader("Range")) {
            reply.closeAfter = 150000;
        }
        return reply;
    });
    const auto updater = Start(server);
    EXPECT_EQ(updater->Wait(kRunLimit), 0) << updater->Errors();
    const auto transfers = server.RequestsStartingWith("/files/");
    ASSERT_EQ(transfers.size(), 2u);
    EXPECT_EQ(transfers[1].Header("Range"), "bytes=" + std::to_string(150000 - 32768) + "-");
    EXPECT_EQ(InstallerRecord(), SilentInstall());
    EXPECT_EQ(ProductRecord(), Relaunched());
}

// Closing the window while the server has gone quiet in the middle of the installer
// ends updater.exe at once: stopping shuts the connection down through Winsock
// rather than waiting for the read time-out.
TEST_F(WineUpdaterTest, ClosingTheWindowDuringAStalledTransferEndsTheProcess) {
    TestHttpServer server;
    Publish(server, 400000);
    for (const auto& entry : fs::recursive_directory_iterator(folder.File("tree"))) {
        if (entry.path().filename() == "Setup.exe" || entry.path().filename() == "Setup.exe.zst") {
            const std::string content = ReadFile(entry.path().string());
            server.Route("/" + fs::relative(entry.path(), folder.File("tree")).generic_string(),
                         [content](const ReceivedRequest& request) {
                             Reply reply = ServeContent(content, request);
                             reply.stallAfter = 100000;
                             reply.stallFor = std::chrono::minutes(5);  // ended early when the server goes
                             return reply;
                         });
        }
    }
    const auto updater = Start(server, {{"UPDATER_LOG", "debug"}});

    const std::optional<ScreenArea> close = WaitForCloseButton(
        *updater,
        [&] { return FetchedCompressedSize() >= 65536; }, 40s);
    ASSERT_TRUE(close) << "no stalled transfer with a window; updater running: " << updater->Running();
    ASSERT_TRUE(ClickAt(close->x + close->width / 2, close->y + close->height / 2));
    EXPECT_EQ(updater->Wait(20s), 0) << updater->Output();
    EXPECT_FALSE(fs::exists(records + "/Setup.txt"));
    EXPECT_EQ(ProductRecord(), Relaunched());
}

// A failing installer leaves the window with "Install failed.": the bar gone and the
// two buttons shown, read off the screen that Wine draws on; "Quit" ends the updater
// and starts the product, which the failed installer left whole.
TEST_F(WineUpdaterTest, FailedInstallWaitsForQuit) {
    constexpr std::uint32_t kBarFill = 0x00bcfa;
    TestHttpServer server;
    Publish(server);
    const auto updater = Start(server, {{"ARGV_EXIT_CODE", "3"}});

    const FailureButtons seen = WaitForFailureButtons(*updater, 40s);
    const auto& [window, launchInstaller, quit, screen] = seen;
    ASSERT_TRUE(launchInstaller && quit) << "no buttons on the screen; updater running: " << updater->Running();
    EXPECT_EQ(InstallerRecord(), SilentInstall());
    for (const ScreenArea& button : {*launchInstaller, *quit}) {
        EXPECT_NEAR(button.width, 110, 2);
        EXPECT_NEAR(button.height, 30, 2);
        EXPECT_TRUE(ColourBounds(screen, button, 0xffffff)) << "button text";
    }
    EXPECT_EQ(quit->x - launchInstaller->x, 250);
    EXPECT_FALSE(ColourBounds(screen, *window, kBarFill));
    if (const char* shots = std::getenv("UPDATER_SCREENSHOT_DIR")) {
        RunProgram("import", {"-window", "root", std::string(shots) + "/wine-install-failed.png"});
    }

    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(updater->Running()) << "the window stays until the user acts";
    ASSERT_TRUE(ClickAt(quit->x + quit->width / 2, quit->y + quit->height / 2));
    EXPECT_EQ(updater->Wait(20s), 0);
    EXPECT_EQ(ProductRecord(), Relaunched());
}

// A second updater.exe for the product, while the first one's installer runs, ends at
// once with exit code 6 and takes nothing from the first: the lock is the file held
// open with no sharing but reading.
TEST_F(WineUpdaterTest, ASecondUpdaterForTheProductEndsAtOnce) {
    TestHttpServer server;
    Publish(server);
    const std::string go = folder.File("go");
    const auto first = Start(server, {{"ARGV_WAIT_FILE", WindowsPath(go)}});
    ASSERT_TRUE(WaitUntil([&] { return fs::exists(records + "/Setup.txt"); }, 40s)) << first->Output();
    const auto second = Start(server);
    EXPECT_EQ(second->Wait(kRunLimit), 6) << second->Output();
    WriteFile(go, "");
    EXPECT_EQ(first->Wait(kRunLimit), 0) << first->Output();
    EXPECT_EQ(server.RequestsStartingWith("/files/").size(), 1u);
    EXPECT_EQ(ProductRecord(), Relaunched());
}

// The confirm file the engine writes for the verified download at `path` (a file on this
// machine, which Windows programs under Wine see with the same content and time).
std::string ConfirmFileAsWindowsWritesIt(const fs::path& path, const std::string& content) {
    struct stat facts {};
    if (stat(path.c_str(), &facts) != 0) {
        throw std::runtime_error("no file at " + path.string());
    }
    // Windows counts file times in 100 ns since 1601.
    const std::int64_t modified = static_cast<std::int64_t>(facts.st_mtim.tv_sec) * 10000000 +
                                  facts.st_mtim.tv_nsec / 100 + 116444736000000000LL;
    return "{\"size\":\"" + std::to_string(content.size()) + "\",\"checksum\":\"" + Md5Hex(content) +
           "\",\"extension\":\".exe\",\"modified\":\"" + std::to_string(modified) + "\",\"sha256\":\"" +
           Sha256Sum(path.string()) + "\"}\n";
}

// updater.exe ended from outside at each step of an update (killed, or for the step after
// the installer ended, ended by the installer with TerminateProcess), then a normal run:
// the update completes; the second run fetches only what the first left to fetch (a
// resume asks again for the 32768 bytes before the break); an installer that completed
// is not run again; the product is started; the outcome file is whole. The kills between
// two writes of the engine (after the download verified, after its confirm file) are
// the files such a kill leaves, made here.
TEST_F(WineUpdaterTest, ARunEndedAtAnyStepIsCompletedByTheNext) {
    enum class Kill { DocumentFetch, MidDownload, VerifiedUnconfirmed, Confirmed, InstallerRunning, InstallerEnded };
    struct Case {
        const char* name;
        Kill kill;
        std::string range;    // the second run's one request for the installer; "-" for none
        std::string outcome;  // of the second run
    };
    const Case cases[] = {
        {"DocumentFetch", Kill::DocumentFetch, "", "installed"},
        {"MidDownload", Kill::MidDownload, "resume", "installed"},
        {"VerifiedUnconfirmed", Kill::VerifiedUnconfirmed, "resume", "installed"},
        {"Confirmed", Kill::Confirmed, "-", "installed"},
        {"InstallerRunning", Kill::InstallerRunning, "-", "up-to-date"},
        {"InstallerEnded", Kill::InstallerEnded, "-", "up-to-date"},
    };
    const fs::path state = downloads.parent_path() / "state";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(records);
        fs::create_directories(records);
        fs::remove_all(downloads);
        fs::remove_all(state);
        const std::string go = folder.File(std::string("go-") + c.name);
        TestHttpServer server;
        Publish(server, 400000);
        const std::string content = ReadFile(folder.File("Setup.exe"));
        const std::map<std::string, std::string> waitForGo = {{"ARGV_WAIT_FILE", WindowsPath(go)}};

        switch (c.kill) {
        case Kill::DocumentFetch: {
            Reply stalled = Respond(200, "{}");
            stalled.headDelay = std::chrono::minutes(5);  // ended early when the server goes
            server.Route(ResourcesPath("app"), [stalled](const ReceivedRequest&) { return stalled; });
            const auto first = Start(server);
            ASSERT_TRUE(WaitUntil([&] { return !server.RequestsStartingWith("/api/").empty(); }, 40s));
            first->Kill();
            ServeTree(server, folder.File("tree"));
            break;
        }
        case Kill::MidDownload: {
            server.Route(CompressedPath(), [compressed = Compressed()](const ReceivedRequest& request) {
                Reply reply = ServeContent(compressed, request);
                reply.stallAfter = 250000;
                reply.stallFor = std::chrono::minutes(5);
                return reply;
            });
            const auto first = Start(server);
            ASSERT_TRUE(WaitUntil([&] { return FetchedCompressedSize() >= 150000; }, 40s));
            first->Kill();
            ServeTree(server, folder.File("tree"));
            break;
        }
        case Kill::VerifiedUnconfirmed:
        case Kill::Confirmed:
            fs::create_directories(downloads);
            WriteFile((downloads / "Setup.exe").string(), content);
            if (c.kill == Kill::Confirmed) {
                WriteFile((downloads / "Setup.exe.confirm").string(),
                          ConfirmFileAsWindowsWritesIt(downloads / "Setup.exe", content));
            }
            break;
        case Kill::InstallerRunning:
        case Kill::InstallerEnded: {
            std::map<std::string, std::string> environment = waitForGo;
            if (c.kill == Kill::InstallerEnded) {
                environment.emplace("ARGV_END_PARENT", "1");
            }
            const auto first = Start(server, environment);
            ASSERT_TRUE(WaitUntil([&] { return fs::exists(records + "/Setup.txt"); }, 40s)) << first->Output();
            if (c.kill == Kill::InstallerRunning) {
                first->Kill();
            } else {
                EXPECT_TRUE(WaitUntil([&] { return !first->Running(); }, 20s));
            }
            // The installer completes; a run of it by the next updater would record again.
            WriteFile(go, "");
            fs::remove(records + "/Setup.txt");
            break;
        }
        }
        RunProgram("wineserver", {"-w"}, 30s);
        // What the first run left: the compressed installer partly fetched, or the
        // installer itself.
        std::error_code error;
        const std::uintmax_t kept =
            c.kill == Kill::MidDownload ? FetchedCompressedSize() : fs::file_size(downloads / "Setup.exe", error);
        const std::size_t fetchedBefore = server.RequestsStartingWith("/files/").size();

        const auto second = Start(server);
        EXPECT_EQ(second->Wait(kRunLimit), 0) << second->Output();
        const auto fetched = server.RequestsStartingWith("/files/");
        const std::vector<ReceivedRequest> fetchedNow(fetched.begin() + fetchedBefore, fetched.end());
        if (c.range == "-") {
            EXPECT_TRUE(fetchedNow.empty());
        } else {
            ASSERT_EQ(fetchedNow.size(), 1u);
            EXPECT_EQ(fetchedNow[0].Header("Range"),
                      c.range.empty() ? "" : "bytes=" + std::to_string(kept - 32768) + "-");
        }
        if (c.outcome == "installed") {
            EXPECT_EQ(InstallerRecord(), SilentInstall());
        } else {
            EXPECT_FALSE(fs::exists(records + "/Setup.txt")) << "the completed installer ran again";
        }
        EXPECT_EQ(ProductRecord(), Relaunched());
        EXPECT_FALSE(fs::exists(downloads / "Setup.exe")) << "nothing is left to trust later";
        EXPECT_FALSE(fs::exists(downloads / "Setup.exe.confirm"));
        const std::string record = ReadFile((state / "last-outcome-app.json").string());
        EXPECT_NE(record.find("\"outcome\":\"" + c.outcome + "\""), std::string::npos) << record;
        EXPECT_EQ(std::count(record.begin(), record.end(), '\n'), 1) << record;
        EXPECT_EQ(record.substr(record.size() - 2), "}\n") << record;
        RunProgram("wineserver", {"-w"}, 30s);
    }
}

// The installer that ran is kept; the next release comes as a patch from it, made into
// the new installer by updater.exe, which runs it and starts the product.
TEST_F(WineUpdaterTest, TheNextUpdateComesAsAPatchFromTheInstallerThatRan) {
    TestHttpServer server;
    fs::remove_all(downloads.parent_path() / "state");
    std::string content = ReadFile(Setting("WINE_RECORDER")) + RandomBytes(11, 300000);
    const std::string tree = folder.File("tree");
    const auto publish = [&](const std::string& version) {
        WriteFile(folder.File("Setup.exe"), content);
        ASSERT_EQ(RunProgram(UPDATER_PUBLISH_PATH, {"--out", tree, "--base-url", server.Url(""), "--sku", sku,
                                                    "--version", version, "--installer", folder.File("Setup.exe")}),
                  0);
        ServeTree(server, tree);
    };
    publish("1.0");
    const auto first = Start(server);
    ASSERT_EQ(first->Wait(kRunLimit), 0) << first->Output();
    EXPECT_EQ(ProductRecord(), Relaunched());
    const fs::path base = downloads.parent_path() / "state" / "base-soft_app";
    EXPECT_EQ(ReadFile(base.string()), content);

    for (std::size_t i = content.size() - 200000; i < content.size() - 198000; ++i) {
        content[i] = static_cast<char>(content[i] ^ 0x5a);
    }
    publish("2.0");
    fs::remove_all(records);
    fs::create_directories(records);
    const std::size_t before = server.RequestsStartingWith("/files/").size();
    const auto second = Start(server);
    EXPECT_EQ(second->Wait(kRunLimit), 0) << second->Output();
    const auto fetched = server.RequestsStartingWith("/files/");
    ASSERT_EQ(fetched.size(), before + 1);
    EXPECT_EQ(fetched.back().target, "/files/soft/app/windows/2.0/Setup.exe.from-1.0.patch");
    EXPECT_EQ(InstallerRecord(), SilentInstall());
    EXPECT_EQ(ProductRecord(), Relaunched());
    EXPECT_EQ(ReadFile(base.string()), content);
}

// The outcome report of an update leaves from a process of its own (updater.exe started
// again, detached), which outlives the updater's relaunch of the product.
TEST_F(WineUpdaterTest, AnUpdateSendsItsOutcomeReportFromAProcessOfItsOwn) {
    TestHttpServer server;
    server.Route("/report", [](const ReceivedRequest&) { return Respond(204, ""); });
    const std::string installer = folder.File(installerName);
    WriteFile(installer, ReadFile(Setting("WINE_RECORDER")));
    PublishInstaller(server, installer, {"--report", server.Url("/report")});
    const auto updater = Start(server, {}, {"--installed-version", "1.0"});
    ASSERT_EQ(updater->Wait(kRunLimit), 0) << updater->Output();
    EXPECT_EQ(ProductRecord(), Relaunched());
    ASSERT_TRUE(WaitUntil([&] { return !server.RequestsStartingWith("/report").empty(); }, 30s));
    const std::vector<ReceivedRequest> reports = server.RequestsStartingWith("/report");
    ASSERT_EQ(reports.size(), 1u);
    const std::string& target = reports[0].target;
    EXPECT_EQ(target.rfind("/report?sku=app&installed=1.0&selected=2.0&channel=stable&code=3&step=install&", 0), 0u)
        << target;
    EXPECT_NE(target.find("&os=10.0"), std::string::npos) << target;
}

// What the installer's exit code means, with --exit-codes (the exit code is the run's
// outcome): 3010 and 1641 installed with a restart to come, so the product is not
// started; 1618 (another installation runs) is run again a second later (the test
// build's wait), three times at most; other codes fail the install. The window stays
// on "Install failed." until "Quit"; the outcome file tells the same as the exit code.
TEST_F(WineUpdaterTest, InstallerExitCodesDecideTheOutcome) {
    struct Case {
        const char* name;
        std::vector<int> exits;  // of the installer's successive runs
        int outcome;
        bool relaunched;
    };
    const Case cases[] = {
        {"Success", {0}, 3, true},
        {"RestartNeeded", {3010}, 4, false},
        {"RestartStarted", {1641}, 4, false},
        {"BusyThenSuccess", {1618, 0}, 3, true},
        {"BusyFourTimes", {1618, 1618, 1618, 1618}, 14, true},
        {"Failure", {1}, 14, true},
        {"FatalError", {1603}, 14, true},
    };
    TestHttpServer server;
    Publish(server);
    // Off the window's buttons, which the pointer would colour: where an earlier test
    // clicked, and after each "Quit".
    ASSERT_TRUE(MovePointerTo(0, 0));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove_all(records);
        fs::create_directories(records);
        // Each case starts from a first update: no version recorded as installed.
        fs::remove_all(downloads.parent_path() / "state");
        // A file of its own: a product that an earlier case started may still be reading
        // the one it was given.
        const std::string codes = folder.File(std::string("exit-codes-") + c.name);
        std::string lines;
        for (const int exit : c.exits) {
            lines += std::to_string(exit) + "\n";
        }
        WriteFile(codes, lines);
        const auto updater = Start(server, {{"ARGV_EXIT_CODE_FILE", WindowsPath(codes)}}, {"--exit-codes"});
        if (c.outcome == 14) {
            const FailureButtons seen = WaitForFailureButtons(*updater, 60s);
            ASSERT_TRUE(seen.quit) << "no buttons on the screen; updater running: " << updater->Running();
            ASSERT_TRUE(ClickAt(seen.quit->x + seen.quit->width / 2, seen.quit->y + seen.quit->height / 2));
            ASSERT_TRUE(MovePointerTo(0, 0));
        }
        EXPECT_EQ(updater->Wait(kRunLimit), c.relaunched ? 0 : c.outcome) << updater->Output();
        EXPECT_EQ(ReadFile(codes), "") << "every run used its exit code";
        if (c.relaunched) {
            EXPECT_EQ(ProductRecord(), Relaunched());
        } else {
            EXPECT_FALSE(fs::exists(records + "/product.txt"));
        }
        const std::string outcome = ReadFile((downloads.parent_path() / "state" / "last-outcome-app.json").string());
        EXPECT_NE(outcome.find("\"code\":" + std::to_string(c.outcome) + ","), std::string::npos) << outcome;
        EXPECT_NE(outcome.find("\"installer_exit_code\":" + std::to_string(c.exits.back()) + ","), std::string::npos)
            << outcome;
    }
}

// A Windows Installer package made with wixl that puts `file` (UTF-8 text) into the
// program files folder `folderName`, and asks for a restart after it if `restart`; a new
// product code each time, so that every package is a product that is not installed yet.
std::string MakePackage(ScratchFolder& scratch, const std::string& folderName, const std::string& file, bool restart) {
    WriteFile(scratch.File("product.txt"), file);
    WriteFile(scratch.File("product.wxs"),
              R"(<?xml version="1.0" encoding="utf-8"?>
<Wix xmlns="http://schemas.microsoft.com/wix/2006/wi">
  <Product Id="*" Name=")" + folderName + R"(" Version="2.0.0" Manufacturer="Updater tests" Language="1033">
    <Package InstallerVersion="200" Compressed="yes" InstallScope="perMachine"/>
    <Media Id="1" Cabinet="product.cab" EmbedCab="yes"/>
    <Directory Id="TARGETDIR" Name="SourceDir">
      <Directory Id="ProgramFiles64Folder">
        <Directory Id="INSTALLDIR" Name=")" + folderName + R"(">
          <Component Id="ProductText" Guid="*" Win64="yes">
            <File Id="ProductText" Source="product.txt" KeyPath="yes"/>
          </Component>
        </Directory>
      </Directory>
    </Directory>
    <Feature Id="Main" Level="1"><ComponentRef Id="ProductText"/></Feature>
)" + (restart ? "    <InstallExecuteSequence><ScheduleReboot After=\"InstallFinalize\"/></InstallExecuteSequence>\n" : "") +
                  "  </Product>\n</Wix>\n");
    const std::string package = scratch.File("product.msi");
    ChildProcess wixl("wixl", {"-a", "x64", "-o", package, scratch.File("product.wxs")});
    if (wixl.Wait(std::chrono::seconds(30)) != 0) {
        throw std::runtime_error("wixl could not make the package (Debian package wixl): " + wixl.Errors());
    }
    return package;
}

// A product published as a Windows Installer package (--installer-kind msi) is installed
// by the system's msiexec, silently: the package's file is in its program files folder,
// and the product is started again. A package that asks for a restart makes msiexec end
// with 3010 under /norestart: installed, with a restart to come, and the product is not
// started (with --exit-codes, the run ends with outcome 4).
TEST_F(WineUpdaterTest, APackageIsInstalledByTheSystemInstaller) {
    struct Case {
        const char* name;
        bool restart;
        int exitCode;
    };
    for (const Case c : {Case{"Installed", false, 0}, Case{"RestartNeeded", true, 4}}) {
        SCOPED_TRACE(c.name);
        fs::remove_all(records);
        fs::create_directories(records);
        fs::remove_all(downloads.parent_path() / "state");
        const std::string folderName = std::string("Updater test ") + c.name + " " + std::to_string(getpid());
        const std::string text = "version 2.0 of " + folderName + "\n";
        ScratchFolder scratch;
        installerName = "product.msi";
        const std::string package = MakePackage(scratch, folderName, text, c.restart);
        TestHttpServer server;
        PublishInstaller(server, package, {"--installer-kind", "msi"});
        const auto updater = Start(server, {}, {"--exit-codes"});
        EXPECT_EQ(updater->Wait(kRunLimit), c.exitCode) << updater->Output();
        const fs::path installed = HostPathOfDriveC("C:\\Program Files\\" + folderName + "\\product.txt");
        EXPECT_EQ(ReadFile(installed.string()), text);
        const std::string outcome = ReadFile((downloads.parent_path() / "state" / "last-outcome-app.json").string());
        EXPECT_NE(outcome.find(std::string("\"installer_exit_code\":") + (c.restart ? "3010" : "0") + ","),
                  std::string::npos)
            << outcome;
        if (c.restart) {
            EXPECT_FALSE(fs::exists(records + "/product.txt"));
        } else {
            EXPECT_EQ(ProductRecord(), Relaunched());
        }
        RunWine({"msiexec", "/x", WindowsPath(package), "/qn", "/norestart"});
    }
}

// A Wine prefix of its own, in a scratch folder, made by `wineboot -i`; its wine server is
// ended, and the folder removed, when the object goes.
class FreshPrefix {
public:
    FreshPrefix() {
        ChildProcess boot("wineboot", {"-i"}, Environment());
        made_ = boot.Wait(std::chrono::minutes(2)) == 0;
        said_ = boot.Output() + boot.Errors();
    }
    ~FreshPrefix() { ChildProcess("wineserver", {"-k"}, Environment()).Wait(20s); }
    FreshPrefix(const FreshPrefix&) = delete;
    FreshPrefix& operator=(const FreshPrefix&) = delete;

    bool Made() const { return made_; }
    // What wineboot wrote.
    const std::string& Said() const { return said_; }
    std::map<std::string, std::string> Environment() const { return {{"WINEPREFIX", path_}}; }

private:
    ScratchFolder scratch_;
    std::string path_ = scratch_.File("prefix");
    bool made_ = false;
    std::string said_;
};

// updater.exe started as soon as `wineboot -i` has made a new prefix, while Wine still
// sets the prefix up (no `wineserver -w`): it gets as far as its first request and ends
// as when the server has no release (exit code 1), instead of dying at once (exit code
// 5, "Unhandled page fault"). WINE_FRESH_STARTS new prefixes, 10 unless set: each one
// takes Wine some 20 s to make.
TEST(WineFreshPrefixTest, StartsInAPrefixMadeAMomentBefore) {
    const char* count = std::getenv("WINE_FRESH_STARTS");
    const int starts = count != nullptr && *count != '\0' ? std::atoi(count) : 10;
    for (int start = 1; start <= starts; ++start) {
        SCOPED_TRACE("start " + std::to_string(start));
        // wineboot itself now and then fails to make a prefix; it gets a second try.
        std::optional<FreshPrefix> made;
        for (int attempt = 0; attempt < 2 && !(made && made->Made()); ++attempt) {
            made.emplace();
        }
        const FreshPrefix& prefix = *made;
        ASSERT_TRUE(prefix.Made()) << prefix.Said();
        TestHttpServer server;
        ChildProcess updater("wine", {Setting("WINE_UPDATER"), "--product-sku", "app", "--server", server.Url("")},
                             prefix.Environment());
        const std::optional<int> exitCode = updater.Wait(kRunLimit);
        const std::string said = updater.Output() + updater.Errors();
        EXPECT_EQ(said.find("Unhandled"), std::string::npos) << said;
        EXPECT_EQ(exitCode, 1) << said;
        EXPECT_FALSE(server.RequestsStartingWith("/api/").empty());
    }
}

// The platform layer inside a real program: updater-scan.exe reads a definition whose
// rules go through the known folders (<pf86>, <pf64>, <data>, <user>), the registry
// (a value in the 64-bit view, one in the 32-bit view only, which a 64-bit program
// does not see, and one of the current user) and the version resource of updater.exe.
TEST(WineScanTest, FindsVersionsThroughThePlatformLayer) {
    const fs::path driveC = fs::path(Setting("WINEPREFIX")) / "drive_c";
    const fs::path updater = Setting("WINE_UPDATER");
    const std::string folderName = "KorvaneWineTest" + std::to_string(getpid());
    const std::pair<const char*, fs::path> knownFolders[] = {{"pf86", driveC / "Program Files (x86)"},
                                                             {"pf64", driveC / "Program Files"},
                                                             {"data", driveC / "ProgramData"},
                                                             {"user", WineProfile()}};
    std::string products;
    std::vector<std::string> expected;
    int number = 1;
    for (const auto& [placeholder, hostFolder] : knownFolders) {
        fs::create_directories(hostFolder / folderName);
        const std::string version = "1." + std::to_string(number++);
        WriteFile((hostFolder / folderName / "version.json").string(), R"({"version": ")" + version + R"("})");
        products += std::string(R"({"sku": ")") + placeholder + R"(", "name": "N", "rules": [{"json": "<)" +
                    placeholder + ">\\\\" + folderName + R"(\\version.json"}]},)";
        expected.push_back(std::string("soft/") + placeholder + "\tN\t" + version + "\tuninstaller -");
    }
    const std::string key = "Software\\" + folderName;
    const std::string regFolder = WindowsPath(updater.parent_path().string());
    const std::pair<std::string, std::string> values[] = {{"HKLM\\" + key, "/reg:64"},
                                                          {"HKLM\\" + key + "\\Only32", "/reg:32"},
                                                          {"HKCU\\" + key, "/reg:64"}};
    for (const auto& [regKey, view] : values) {
        ASSERT_EQ(RunWine({"reg", "add", regKey, "/v", "Folder", "/t", "REG_SZ", "/d", regFolder, "/f", view}).exitCode, 0);
    }
    auto escaped = [](std::string text) {
        std::string result;
        for (char c : text) {
            result += c == '\\' ? std::string("\\\\") : std::string(1, c);
        }
        return result;
    };
    const std::string exe = updater.filename().string();
    products += R"({"sku": "reg64", "name": "N", "rules": [{"regkey": [")" + escaped("HKEY_LOCAL_MACHINE\\" + key + "\\Folder") +
                R"(", ")" + exe + R"("]}]},)";
    products += R"({"sku": "reg32", "name": "N", "rules": [{"regkey": [")" +
                escaped("HKEY_LOCAL_MACHINE\\" + key + "\\Only32\\Folder") + R"(", ")" + exe + R"("]}]},)";
    products += R"({"sku": "reg_user", "name": "N", "rules": [{"regkey": [")" + escaped("HKEY_CURRENT_USER\\" + key + "\\Folder") +
                R"(", ")" + exe + R"("]}]},)";
    products += R"({"sku": "self", "name": "N", "rules": [{"file": ")" + escaped(WindowsPath(updater.string())) + R"("}]})";
    ScratchFolder scratch;
    WriteFile(scratch.File("definition.json"), R"({"scanner": [)" + products + "]}");

    const WineRun scan = RunWine({Setting("WINE_SCAN"), WindowsPath(scratch.File("definition.json"))});
    for (const auto& [regKey, view] : values) {
        RunWine({"reg", "delete", regKey, "/f", view});
    }
    for (const auto& [placeholder, hostFolder] : knownFolders) {
        fs::remove_all(hostFolder / folderName);
    }
    EXPECT_EQ(scan.exitCode, 0) << scan.output;
    std::vector<std::string> lines;
    // Windows' console ends lines with CR LF.
    for (std::size_t start = 0, end; (end = scan.output.find('\n', start)) != std::string::npos; start = end + 1) {
        lines.push_back(scan.output.substr(start, end - start - (end > start && scan.output[end - 1] == '\r')));
    }
    const std::string version = std::string(UPDATER_VERSION) + ".0";
    expected.push_back("soft/reg64\tN\t" + version + "\tuninstaller -");
    expected.push_back("soft/reg32\tN\tnot_installed\tuninstaller -");
    expected.push_back("soft/reg_user\tN\t" + version + "\tuninstaller -");
    expected.push_back("soft/self\tN\t" + version + "\tuninstaller -");
    for (const std::string& line : expected) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\nin:\n" << scan.output;
    }
}

}  // namespace
}  // namespace Korvane::Testing
