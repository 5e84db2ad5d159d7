// Attacks on the downloaded installer, tried against real files and the test server:
// files of the user's Downloads folder, planted programs, a file swapped after its
// verification, forged confirm files, links in the download folder, secrets in logs.
#include "UpdateManagerFixture.h"

#include "Environment.h"
#include "Files.h"

#include "platform/NoFollowFile.h"

#include <boost/filesystem.hpp>

#include <sys/stat.h>

namespace Korvane::Testing {
namespace {

namespace fs = boost::filesystem;
using UpdateManager::ProductStatus;

// A shell script that leaves `marker` behind when it runs, padded to `size` bytes.
std::string PlantedProgram(const std::string& marker, std::size_t size) {
    std::string script = "#!/bin/sh\necho ran > '" + marker + "'\nexit 0\n#";
    script.resize(std::max(size, script.size()), 'x');
    return script;
}

class PrivateDownloadsTest : public UpdateManagerTest {
protected:
    PrivateDownloadsTest() { fs::create_directories(userDownloads); }

    // Adds the product and downloads its installer to "installer available".
    void Download() {
        AddProduct("app");
        ASSERT_EQ(Status("app"), ProductStatus::UpdateNeeded);
        ASSERT_TRUE(manager->LaunchDownload(key, UpdateManager::kLaunchDownloadRestart));
        ASSERT_TRUE(Pump([&] { return Status("app") != ProductStatus::DownloadInProgress; }));
        ASSERT_EQ(Status("app"), ProductStatus::InstallerAvailable);
    }
    // Installs silently and waits for the install thread to hand the command back.
    void Install() {
        ASSERT_TRUE(manager->LaunchInstall(key, true, "", ""));
        ASSERT_TRUE(Pump([&] { return !events->Starting("installed").empty(); }));
    }

    const ProductKey key{"app", "soft"};
    const std::string installer = ReadFile(ArgvRecorderPath());
    std::string record = folder.File("installer-arguments.txt");
    std::string marker = folder.File("planted-program-ran");
    ScopedVariable recordFile{"ARGV_RECORD_FILE", record};
    ScopedVariable exitCode{"ARGV_EXIT_CODE", std::nullopt};
    // The user's own Downloads folder, where browsers put files.
    fs::path userDownloads = folder.Path() / "Downloads";
    ScopedVariable downloadsVariable{"XDG_DOWNLOAD_DIR", userDownloads.string()};
};

TEST_F(PrivateDownloadsTest, DownloadsGoToTheOwnerOnlyFolder) {
    EXPECT_EQ(manager->DownloadFolder(), downloads.string());
    EXPECT_EQ(manager->StateFolder(), (state / "updater" / "state").string());
    for (const fs::path& path : {state / "updater", downloads, state / "updater" / "state"}) {
        struct stat info {};
        ASSERT_EQ(lstat(path.string().c_str(), &info), 0) << path;
        EXPECT_EQ(info.st_mode & 07777, 0700u) << path;
    }
}

// A permalink named like a file the user has: that file stays as it was.
TEST_F(PrivateDownloadsTest, AUsersFileNamedLikeThePermalinkStays) {
    const std::string thesis = "my thesis, three years of work";
    WriteFile((userDownloads / "thesis.docx").string(), thesis);
    Publish("app", "2.0", "thesis.docx", installer);
    Download();
    Install();
    EXPECT_EQ(ReadFile((userDownloads / "thesis.docx").string()), thesis);
    // The installer that ran is kept for later patches.
    EXPECT_EQ(ReadFile((state / "updater" / "state" / "base-soft_app").string()), installer);
    EXPECT_EQ(events->Starting("installed"), (std::vector<std::string>{"installed app succeeded=1 uninstall=0"}));
}

// An extension-less installer runs as exactly the file that was verified, never a
// program a browser dropped beside it.
TEST_F(PrivateDownloadsTest, APlantedProgramBesideAnExtensionlessInstallerNeverRuns) {
    Publish("app", "2.0", "getsetup", installer);
    Download();
    const std::string planted = PlantedProgram(marker, 0);
    for (const fs::path& folderPath : {downloads, userDownloads}) {
        WriteFile((folderPath / "getsetup.exe").string(), planted);
        fs::permissions(folderPath / "getsetup.exe", fs::owner_all);
    }
    Install();
    EXPECT_EQ(ReadFile(record), Downloads("getsetup") + "\n/VERYSILENT\n/NORESTART\n");
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_EQ(log.Count("complete with status install complete"), 1u);
}

// The installer is swapped after its verification for a file of the same size, and its
// confirm file is made to match the new file's time (as whoever can write the folder
// could): the checksum computed again before the start catches it, and nothing runs.
TEST_F(PrivateDownloadsTest, AnInstallerSwappedAfterVerificationDoesNotRun) {
    Publish("app", "2.0", "Setup.exe", installer);
    Download();
    const std::string confirmBefore = ReadFile(Downloads("Setup.exe.confirm"));
    WriteFile(Downloads("Setup.exe"), PlantedProgram(marker, installer.size()));
    fs::permissions(Downloads("Setup.exe"), fs::owner_all);
    ASSERT_EQ(fs::file_size(Downloads("Setup.exe")), installer.size());
    const std::optional<Platform::FileFacts> facts = Platform::RegularFileFacts(Downloads("Setup.exe"));
    ASSERT_TRUE(facts.has_value());
    std::string confirm = confirmBefore;
    const std::size_t modified = confirm.find("\"modified\": \"");
    ASSERT_NE(modified, std::string::npos) << confirm;
    const std::size_t valueStart = modified + std::string("\"modified\": \"").size();
    confirm.replace(valueStart, confirm.find('"', valueStart) - valueStart, std::to_string(facts->modified));
    WriteFile(Downloads("Setup.exe.confirm"), confirm);
    manager->Update();
    ASSERT_EQ(Status("app"), ProductStatus::InstallerAvailable);

    Install();
    EXPECT_FALSE(fs::exists(marker));
    EXPECT_FALSE(fs::exists(record));
    EXPECT_EQ(events->Starting("changed app 16").size(), 1u);
    EXPECT_EQ(log.Count("| install         | error  | The md5 checksum of " + Downloads("Setup.exe")), 1u);
}

// Anyone's confirm file holding the right size does not make any file of that size
// an available installer; the same goes for a swap that changes the time.
TEST_F(PrivateDownloadsTest, AForgedConfirmFileOrASwappedFileIsNotAnAvailableInstaller) {
    Publish("app", "2.0", "Setup.exe", installer);
    AddProduct("app");
    const std::string forged = PlantedProgram(marker, installer.size());
    WriteFile(Downloads("Setup.exe"), forged);
    WriteFile(Downloads("Setup.exe.confirm"), "{\"size\": \"" + std::to_string(forged.size()) + "\"}");
    ASSERT_TRUE(manager->RefreshProduct(key));
    EXPECT_EQ(Status("app"), ProductStatus::DownloadPaused);
    EXPECT_FALSE(fs::exists(Downloads("Setup.exe.confirm")));
    EXPECT_FALSE(manager->LaunchInstall(key, true, "", ""));

    ASSERT_TRUE(manager->LaunchDownload(key, UpdateManager::kLaunchDownloadRestart));
    ASSERT_TRUE(Pump([&] { return Status("app") != ProductStatus::DownloadInProgress; }));
    ASSERT_EQ(Status("app"), ProductStatus::InstallerAvailable);
    fs::last_write_time(Downloads("Setup.exe"), fs::last_write_time(Downloads("Setup.exe")) - 3600);
    manager->Update();
    EXPECT_EQ(Status("app"), ProductStatus::DownloadPaused);
    EXPECT_FALSE(fs::exists(marker));
}

// Links planted in the download folder are removed, never followed: the user's file
// they point at keeps its content, and a dangling one creates nothing.
TEST_F(PrivateDownloadsTest, LinksInTheDownloadFolderAreNotFollowed) {
    const std::string thesis = "my thesis";
    const fs::path userFile = userDownloads / "thesis.docx";
    const fs::path nowhere = folder.Path() / "created-through-a-link";
    WriteFile(userFile.string(), thesis);
    Publish("app", "2.0", "Setup.exe", installer);
    const struct {
        const char* name;
        fs::path installerTarget, confirmTarget;
    } cases[] = {
        {"installer links to a user file, confirm file dangles", userFile, nowhere},
        {"installer dangles, confirm file links to a user file", nowhere, userFile},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(Downloads("Setup.exe"));
        fs::remove(Downloads("Setup.exe.confirm"));
        fs::create_symlink(c.installerTarget, Downloads("Setup.exe"));
        fs::create_symlink(c.confirmTarget, Downloads("Setup.exe.confirm"));
        Download();
        EXPECT_EQ(ReadFile(userFile.string()), thesis);
        EXPECT_FALSE(fs::exists(nowhere));
        EXPECT_FALSE(fs::is_symlink(Downloads("Setup.exe")));
        EXPECT_FALSE(fs::is_symlink(Downloads("Setup.exe.confirm")));
        EXPECT_EQ(ReadFile(Downloads("Setup.exe")), installer);
    }
}

// Passwords and query values of every URL stay out of the log at every level.
TEST_F(PrivateDownloadsTest, NoSecretOfThePermalinkReachesTheLog) {
    // Content whose MD5 (logged at debug) happens to hold no "abc".
    std::string content = installer;
    while (Md5Hex(content).find("abc") != std::string::npos) {
        content += '\n';
    }
    const std::string permalink = "http://user:pw@127.0.0.1:" + std::to_string(server.Port()) + "/files/f?token=abc";
    server.RouteContent("/files/f", content);
    const std::string document = ProductDocument("app", "2.0", permalink, content);
    server.Route(ResourcesPath("app"), [document](const ReceivedRequest&) { return Respond(200, document); });
    Download();
    Install();
    const auto requests = server.RequestsStartingWith("/files/f");
    ASSERT_FALSE(requests.empty());
    EXPECT_EQ(requests[0].target, "/files/f?token=abc");
    EXPECT_GT(log.Lines().size(), 20u);
    EXPECT_TRUE(log.Contains("http://user:***@127.0.0.1:"));
    for (const std::string& line : log.Lines()) {
        EXPECT_EQ(line.find("pw"), std::string::npos) << line;
        EXPECT_EQ(line.find("abc"), std::string::npos) << line;
    }
}

// The process's working folder while it exists; the previous one afterwards.
class WorkingFolder {
public:
    explicit WorkingFolder(const fs::path& path) : previous_(fs::current_path()) { fs::current_path(path); }
    ~WorkingFolder() { fs::current_path(previous_); }

private:
    fs::path previous_;
};

// A component's info file in the working folder (the updater registers no preferences
// path) decides nothing: the component counts as not installed, so the update's
// installer is downloaded and runs. Only the updater's own state folder tells.
TEST_F(PrivateDownloadsTest, AComponentInfoFileInTheWorkingFolderIsIgnored) {
    Publish("app", "2.0", "Setup.exe", installer,
            R"("components": [{"checksum": ")" + Md5Hex(installer) + R"(", "kind": "extra", "hash": "h1", "size": ")" +
                std::to_string(installer.size()) + R"(", "permalink": ")" + server.Url("/files/extra.exe") + R"("}])");
    server.RouteContent("/files/extra.exe", installer);
    const TempFolder working;
    fs::create_directories(working.Path() / "Install");
    WriteFile((working.Path() / "Install" / "extra.info").string(), "extra\nh1\n");
    {
        const WorkingFolder inside(working.Path());
        Download();
        EXPECT_EQ(manager->GetProduct(key).installer.components.at(0).state, ProductStatus::UpdateNeeded);
        Install();
    }
    EXPECT_EQ(ReadFile(record), Downloads("Setup.exe") + "\n/VERYSILENT\n/NORESTART\n");
    EXPECT_EQ(events->Starting("installed"), (std::vector<std::string>{"installed app succeeded=1 uninstall=0"}));

    const fs::path own = state / "updater" / "state" / "components" / "soft_app";
    fs::create_directories(own);
    WriteFile((own / "extra.info").string(), "extra\nh1\n");
    ASSERT_TRUE(manager->RefreshProduct(key));
    EXPECT_EQ(manager->GetProduct(key).installer.components.at(0).state, ProductStatus::UpToDate);
}

// How the verified installer is used is the document's to say, by its permalink: a
// server's Content-Disposition or a redirect to a ".zip" path does not make an archive
// of it.
TEST_F(PrivateDownloadsTest, ResponseHeadersDoNotDecideHowTheInstallerIsUsed) {
    const std::string content = installer;
    const struct {
        const char* name;
        Handler serve;
    } cases[] = {
        {"Content-Disposition", [content](const ReceivedRequest& request) {
             Reply reply = ServeContent(content, request);
             reply.headers.emplace_back("Content-Disposition", "attachment; filename=x.zip");
             return reply;
         }},
        {"redirect", [this](const ReceivedRequest&) { return RedirectTo(302, server.Url("/elsewhere/x.zip")); }},
    };
    server.RouteContent("/elsewhere/x.zip", content);
    Publish("app", "2.0", "Setup.exe", installer);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server.Route("/files/Setup.exe", c.serve);
        manager->CancelDownload(key);
        fs::remove(record);
        // What the case before installed would leave the product up to date.
        fs::remove_all(manager->StateFolder());
        events->lines.clear();
        Download();
        EXPECT_NE(ReadFile(Downloads("Setup.exe.confirm")).find("\"extension\": \".exe\""), std::string::npos);
        Install();
        EXPECT_EQ(ReadFile(record), Downloads("Setup.exe") + "\n/VERYSILENT\n/NORESTART\n");
        EXPECT_EQ(events->Starting("installed"), (std::vector<std::string>{"installed app succeeded=1 uninstall=0"}));
    }
}

TEST_F(PrivateDownloadsTest, WithoutAPrivateFolderNoUpdateStarts) {
    events.reset();
    manager.reset();
    fs::remove_all(state / "updater");
    WriteFile((state / "updater").string(), "in the way");
    manager = std::make_unique<UpdateManager::UpdateManager>("", server.Url(""));
    events = std::make_unique<EventLog>(*manager);
    Publish("app", "2.0", "Setup.exe", installer);
    AddProduct("app");
    EXPECT_EQ(Status("app"), ProductStatus::Error);
    EXPECT_TRUE(manager->DownloadFolder().empty());
    EXPECT_TRUE(manager->GetProduct(key).installer.installer_file.empty());
    EXPECT_FALSE(manager->LaunchDownload(key, UpdateManager::kLaunchDownloadRestart));
    EXPECT_EQ(log.Count("Cannot create the private folder " + (state / "updater").string()), 1u);
    EXPECT_TRUE(server.RequestsStartingWith("/files/").empty());
}

}  // namespace
}  // namespace Korvane::Testing
