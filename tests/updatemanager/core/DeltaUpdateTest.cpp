// Updates that fetch a patch or the compressed installer in the installer's place:
// releases published by updater-publish and served from 127.0.0.1, a product that the
// engine installed before (so that its installer is kept as the base of patches), and
// every way a patch or compressed file can fail, each ending with the release's
// installer all the same.
#include "UpdateManagerFixture.h"

#include "Files.h"
#include "OpenSslTool.h"
#include "ShellCommand.h"

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <algorithm>
#include <functional>

namespace Korvane::Testing {
namespace {

namespace fs = boost::filesystem;
using UpdateManager::ProductStatus;

// An installer (or a component's file, named `what` in its data) that patches well: the
// recording helper (a real program) followed by data that differs a little from one
// version to the next.
std::string InstallerOfVersion(int version, const std::string& what = "resource") {
    std::string content = ReadFile(ArgvRecorderPath());
    for (int line = 0; line < 3000; ++line) {
        content += what + " " + std::to_string(line) + " = " + std::to_string(line * 7919 % 10007) +
                   (line % 40 == 0 ? " in version " + std::to_string(version) : "") + "\n";
    }
    return content;
}

class DeltaUpdateTest : public UpdateManagerTest {
protected:
    // updater-publish publishes `content` as `version` of "app"; the tree is served.
    void PublishVersion(const std::string& version, const std::string& content, const std::string& options = "") {
        WriteFile(folder.File("Setup.exe"), content);
        const CommandResult run = RunShellCommand(
            ShellQuoted(UPDATER_PUBLISH_PATH) + " --out " + ShellQuoted(tree.string()) + " --base-url " +
            server.Url("/") + " --sku app --version " + version + " --installer " + ShellQuoted(folder.File("Setup.exe")) +
            " " + options);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        ServeFolder(server, tree.string());
    }

    // Changes the product object of the published (unsigned) "latest" document, as a
    // server that serves another document would.
    void EditLatest(const std::function<void(boost::property_tree::ptree& product)>& edit) const {
        const std::string latest = (tree / "api/resources/soft/app/windows/latest").string();
        boost::property_tree::ptree document;
        boost::property_tree::read_json(latest, document);
        edit(document.get_child("resources").front().second);
        boost::property_tree::write_json(latest, document);
    }

    // A new run of the program: a new update manager that adds the product.
    void NewRun() {
        events.reset();
        manager = std::make_unique<UpdateManager::UpdateManager>("", server.Url(""));
        events = std::make_unique<EventLog>(*manager);
        AddProduct("app");
    }

    // Downloads the latest release; whether its installer came out verified.
    bool Download() {
        EXPECT_EQ(Status("app"), ProductStatus::UpdateNeeded);
        EXPECT_TRUE(manager->LaunchDownload(key, UpdateManager::kLaunchDownloadRestart));
        EXPECT_TRUE(Pump([&] { return Status("app") != ProductStatus::DownloadInProgress; }));
        return Status("app") == ProductStatus::InstallerAvailable;
    }

    // Downloads and installs the latest release, as a first update does.
    void Install() {
        ASSERT_TRUE(Download()) << log.Lines().back();
        ASSERT_TRUE(manager->LaunchInstall(key, true, "", ""));
        ASSERT_TRUE(Pump([&] { return !events->Starting("installed").empty(); }));
        ASSERT_EQ(events->Starting("installed"), std::vector<std::string>{"installed app succeeded=1 uninstall=0"});
    }

    // The files fetched below /files/ since the `from`th request, by name.
    std::vector<std::string> FetchedSince(std::size_t from) const {
        std::vector<std::string> names;
        const auto requests = server.RequestsStartingWith("/files/");
        for (std::size_t i = from; i < requests.size(); ++i) {
            names.push_back(fs::path(requests[i].target).filename().string());
        }
        return names;
    }

    fs::path tree = folder.Path() / "tree";
    fs::path stateFolder = state / "updater" / "state";
    fs::path base = stateFolder / "base-soft_app";
    fs::path served = tree / "files/soft/app/windows/2.0";
    const ProductKey key{"app", "soft"};
    const std::string first = InstallerOfVersion(1);
    const std::string second = InstallerOfVersion(2);
};

// The installer that ran is kept as the product's base; the next release comes as a
// patch from it, and the installer it makes is the release's, byte for byte.
TEST_F(DeltaUpdateTest, ThePatchFromTheKeptInstallerMakesTheNewOne) {
    PublishVersion("1.0", first);
    AddProduct("app");
    Install();
    EXPECT_EQ(ReadFile(base.string()), first);
    EXPECT_NE(ReadFile((stateFolder / "base-soft_app.json").string()).find(Sha256Sum(base.string())),
              std::string::npos);
    EXPECT_EQ(FetchedSince(0), (std::vector<std::string>{"Setup.exe.zst"}));

    PublishVersion("2.0", second);
    NewRun();
    const std::size_t before = server.RequestsStartingWith("/files/").size();
    ASSERT_TRUE(Download()) << log.Lines().back();
    EXPECT_EQ(FetchedSince(before), (std::vector<std::string>{"Setup.exe.from-1.0.patch"}));
    EXPECT_EQ(ReadFile(Downloads("Setup.exe")), second);
    EXPECT_EQ(log.Count("The installer of soft/app was made from its patch ("), 1u);
    EXPECT_EQ(log.Count("is not used"), 0u);
    // Nothing but the installer and its confirm file is left in the download folder.
    std::vector<std::string> left;
    for (const fs::path& file : fs::directory_iterator(downloads)) {
        left.push_back(file.filename().string());
    }
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"Setup.exe", "Setup.exe.confirm"}));
    EXPECT_LT(fs::file_size(served / "Setup.exe.from-1.0.patch") * 10, second.size());
}

// Each way a patch or compressed installer fails moves on to the next way, with one
// line that says why, and the update still gets the release's installer.
TEST_F(DeltaUpdateTest, EveryFailureFallsBackToTheNextWay) {
    const std::string patchLine = "The patch for soft/app is not used (";
    const std::string compressedLine = "The compressed installer for soft/app is not used (";
    const struct {
        const char* name;
        std::function<void()> fault;  // done after 2.0 is published, before the download
        std::vector<std::string> fetched;
        std::string line;  // the reason logged, after the lines' common start
    } cases[] = {
        {"patch missing on the server",
         [&] { server.Route("/files/soft/app/windows/2.0/Setup.exe.from-1.0.patch",
                            [](const ReceivedRequest&) { return Respond(404, "gone"); }); },
         {"Setup.exe.from-1.0.patch", "Setup.exe.zst"}, patchLine + "its download failed)"},
        {"patch damaged",
         [&] {
             const std::string patch = (served / "Setup.exe.from-1.0.patch").string();
             std::string bytes = ReadFile(patch);
             bytes[bytes.size() / 2] ^= 0x55;
             WriteFile(patch, bytes);
         },
         {"Setup.exe.from-1.0.patch", "Setup.exe.zst"}, patchLine + "SHA-256 mismatch for "},
        {"base changed on disk", [&] {
             std::string bytes = ReadFile(base.string());
             bytes[100] ^= 0x55;
             WriteFile(base.string(), bytes);
         },
         {"Setup.exe.from-1.0.patch", "Setup.exe.zst"},
         patchLine + "the kept installer " + base.string() + " changed since it was kept)"},
        {"base a link to the installer it was", [&] {
             fs::rename(base, folder.File("elsewhere"));
             fs::create_symlink(folder.File("elsewhere"), base);
         },
         // A link is not a base: no patch is chosen.
         {"Setup.exe.zst"}, ""},
        {"patch made from another installer", [&] {
             // A patch for the same base as far as its record and name go, made from 1.1,
             // which this product never had; its entry names the file as it is now.
             const fs::path other = folder.Path() / "other";
             WriteFile(folder.File("Setup.exe"), InstallerOfVersion(3));
             RunShellCommand(ShellQuoted(UPDATER_PUBLISH_PATH) + " --out " + ShellQuoted(other.string()) +
                             " --base-url " + server.Url("/") + " --sku app --version 1.1 --installer " +
                             ShellQuoted(folder.File("Setup.exe")));
             WriteFile(folder.File("Setup.exe"), second);
             RunShellCommand(ShellQuoted(UPDATER_PUBLISH_PATH) + " --out " + ShellQuoted(other.string()) +
                             " --base-url " + server.Url("/") + " --sku app --version 2.0 --installer " +
                             ShellQuoted(folder.File("Setup.exe")));
             const fs::path patch = served / "Setup.exe.from-1.0.patch";
             fs::copy_file(other / "files/soft/app/windows/2.0/Setup.exe.from-1.1.patch", patch,
                           fs::copy_options::overwrite_existing);
             EditLatest([&](boost::property_tree::ptree& product) {
                 boost::property_tree::ptree& entry = product.get_child("patches").front().second;
                 entry.put("sha256", Sha256Sum(patch.string()));
                 entry.put("size", fs::file_size(patch));
             });
         },
         {"Setup.exe.from-1.0.patch", "Setup.exe.zst"},
         patchLine + "the patch makes a file of another SHA-256 than the release's installer)"},
        {"no base", [&] { fs::remove(base); }, {"Setup.exe.zst"}, ""},
        {"patch and compressed installer missing", [&] {
             for (const char* name : {"Setup.exe.from-1.0.patch", "Setup.exe.zst"}) {
                 server.Route(std::string("/files/soft/app/windows/2.0/") + name,
                              [](const ReceivedRequest&) { return Respond(404, "gone"); });
             }
         },
         {"Setup.exe.from-1.0.patch", "Setup.exe.zst", "Setup.exe"}, compressedLine + "its download failed)"},
        {"compressed installer truncated", [&] {
             fs::remove(base);
             const std::string zst = (served / "Setup.exe.zst").string();
             const std::string bytes = ReadFile(zst);
             WriteFile(zst, bytes.substr(0, bytes.size() / 2));
         },
         {"Setup.exe.zst", "Setup.exe"}, compressedLine + "its download failed)"},
        {"compressed entry naming a file that is not compressed", [&] {
             fs::remove(base);
             EditLatest([&](boost::property_tree::ptree& product) {
                 product.put("compressed.permalink", product.get<std::string>("permalink") + ".copy");
                 product.put("compressed.size", second.size());
                 product.put("compressed.sha256", Sha256Sum((served / "Setup.exe").string()));
             });
             fs::copy_file(served / "Setup.exe", served / "Setup.exe.copy");
             ServeFolder(server, tree.string());
         },
         {"Setup.exe.copy", "Setup.exe"}, compressedLine + "damaged stream: the compressed data is damaged after "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.reset();
        manager.reset();
        fs::remove_all(tree);
        fs::remove_all(state);
        PublishVersion("1.0", first);
        NewRun();
        Install();
        PublishVersion("2.0", second);
        c.fault();
        NewRun();
        log.Clear();
        const std::size_t before = server.RequestsStartingWith("/files/").size();
        ASSERT_TRUE(Download()) << log.Lines().back();
        EXPECT_EQ(FetchedSince(before), c.fetched);
        EXPECT_EQ(ReadFile(Downloads("Setup.exe")), second);
        if (c.line.empty()) {
            EXPECT_EQ(log.Count("is not used ("), 0u);
        } else {
            EXPECT_EQ(log.Count(c.line), 1u) << c.line;
        }
    }
}

// A product of components whose installer wrote their info files: once one component is
// up to date, an update fetches only the others, each by the ways to its own file. The
// first such update has no component kept and takes the compressed files; the next takes
// patches from the components it installed, and a component whose patch fails falls
// back alone, while nothing another component fetched is fetched again.
TEST_F(DeltaUpdateTest, ComponentsComeByTheirOwnWays) {
    const auto component = [](const std::string& kind, int version) { return InstallerOfVersion(version, kind); };
    const auto publish = [&](const std::string& version, int content) {
        std::string options;
        for (const std::string kind : {"core", "docs", "stable"}) {
            WriteFile(folder.File(kind + ".exe"), component(kind, kind == "stable" ? 1 : content));
            options += " --component " + kind + "=" + ShellQuoted(folder.File(kind + ".exe"));
        }
        PublishVersion(version, InstallerOfVersion(content), options);
    };
    const fs::path infoFolder = stateFolder / "components" / "soft_app";
    const fs::path bases = stateFolder / "component-bases" / "soft_app";
    const std::string served3 = "/files/soft/app/windows/3.0/";
    const std::string patchLine = "The patch for soft/app \"";
    const struct {
        const char* name;
        std::function<void()> fault;  // done after 3.0 is published, before its download
        std::vector<std::string> fetched;
        std::vector<std::string> lines;
    } cases[] = {
        {"patches", [] {}, {"core.exe.from-2.0.patch", "docs.exe.from-2.0.patch"}, {}},
        {"second patch missing",
         [&] { server.Route(served3 + "docs.exe.from-2.0.patch", [](const ReceivedRequest&) { return Respond(404, "gone"); }); },
         {"core.exe.from-2.0.patch", "docs.exe.from-2.0.patch", "docs.exe.zst"},
         {patchLine + "docs.exe\" is not used (its download failed); the compressed file is fetched instead"}},
        {"first patch damaged",
         [&] {
             const std::string patch = (tree / "files/soft/app/windows/3.0/core.exe.from-2.0.patch").string();
             std::string bytes = ReadFile(patch);
             bytes[bytes.size() / 2] ^= 0x55;
             WriteFile(patch, bytes);
         },
         {"core.exe.from-2.0.patch", "core.exe.zst", "docs.exe.from-2.0.patch"},
         {patchLine + "core.exe\" is not used (SHA-256 mismatch for "}},
        {"kept component changed on disk",
         [&] {
             std::string bytes = ReadFile((bases / "docs").string());
             bytes[100] ^= 0x55;
             WriteFile((bases / "docs").string(), bytes);
         },
         {"core.exe.from-2.0.patch", "docs.exe.from-2.0.patch", "docs.exe.zst"},
         {patchLine + "docs.exe\" is not used (the kept file " + (bases / "docs").string() +
          " changed since it was kept); the compressed file is fetched instead"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        events.reset();
        manager.reset();
        fs::remove_all(tree);
        fs::remove_all(state);
        // 1.0: the installer runs, and writes the info file of each component it installed.
        publish("1.0", 1);
        NewRun();
        Install();
        // The refresh that follows an install is answered before the next release is out.
        ASSERT_TRUE(Pump([&] { return !manager->Refreshing(key); }));
        fs::create_directories(infoFolder);
        for (const std::string kind : {"core", "docs", "stable"}) {
            WriteFile((infoFolder / (kind + ".info")).string(), kind + "\n" + Md5Hex(component(kind, 1)) + "\n");
        }
        // 2.0: "stable" is up to date; the others come compressed (no component is kept)
        // and are kept once installed.
        publish("2.0", 2);
        ASSERT_TRUE(manager->RefreshProduct(key));
        std::size_t before = server.RequestsStartingWith("/files/").size();
        ASSERT_TRUE(Download()) << log.Lines().back();
        EXPECT_EQ(FetchedSince(before), (std::vector<std::string>{"core.exe.zst", "docs.exe.zst"}));
        ASSERT_TRUE(manager->LaunchInstall(key, true, "", ""));
        ASSERT_TRUE(Pump([&] { return events->Starting("installed").size() == 2; }));
        ASSERT_EQ(events->Starting("installed").back(), "installed app succeeded=1 uninstall=0");
        EXPECT_EQ(ReadFile((bases / "core").string()), component("core", 2));
        EXPECT_EQ(ReadFile((bases / "docs").string()), component("docs", 2));
        EXPECT_FALSE(fs::exists(bases / "stable"));
        ASSERT_TRUE(Pump([&] { return !manager->Refreshing(key); }));

        // 3.0: patches from what 2.0 installed, each falling back alone.
        publish("3.0", 3);
        c.fault();
        ASSERT_TRUE(manager->RefreshProduct(key));
        log.Clear();
        before = server.RequestsStartingWith("/files/").size();
        ASSERT_TRUE(Download()) << log.Lines().back();
        EXPECT_EQ(FetchedSince(before), c.fetched);
        EXPECT_EQ(ReadFile(Downloads("core.exe")), component("core", 3));
        EXPECT_EQ(ReadFile(Downloads("docs.exe")), component("docs", 3));
        EXPECT_EQ(log.Count("is not used ("), c.lines.size());
        for (const std::string& line : c.lines) {
            EXPECT_EQ(log.Count(line), 1u) << line;
        }
        ASSERT_TRUE(manager->LaunchInstall(key, true, "", ""));
        ASSERT_TRUE(Pump([&] { return events->Starting("installed").size() == 3; }));
        EXPECT_EQ(events->Starting("installed").back(), "installed app succeeded=1 uninstall=0");
        EXPECT_EQ(ReadFile((bases / "core").string()), component("core", 3));
    }
}

// A component's kind comes from the document: whatever it holds, the kept file stays in
// the product's own folder, and a kind that cannot name a file keeps none.
TEST(ComponentBaseTest, AKindNeverLeadsOutOfTheProductsFolder) {
    const fs::path folder = fs::path("/state") / "component-bases" / "soft_app";
    const struct {
        std::string kind;
        std::string name;  // "" for no base
    } cases[] = {
        {"core", "core"}, {"../../escape", ".._.._escape"}, {"a\\b:c", "a_b_c"}, {"..", ""}, {"", ""},
        {"CON", ""},      {"docs.", ""},                     {std::string("a\x01b"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const UpdateManager::InstallerBase base =
            UpdateManager::ComponentBaseOf("/state", UpdateManager::ProductKey{"app", "soft"}, c.kind);
        if (c.name.empty()) {
            EXPECT_TRUE(base.file.empty());
            EXPECT_TRUE(base.record.empty());
            continue;
        }
        EXPECT_EQ(base.file, folder / c.name);
        EXPECT_EQ(base.record, folder / (c.name + ".json"));
    }
}

// A patch download that breaks off is resumed from what it kept, as the installer's is.
TEST_F(DeltaUpdateTest, ACutPatchDownloadIsResumed) {
    // Large enough differences for a patch of more than the bytes a resume fetches again.
    const auto installer = [](unsigned version) {
        return ReadFile(ArgvRecorderPath()) + RandomBytes(1000, 400000) + RandomBytes(version, 60000);
    };
    PublishVersion("1.0", installer(1));
    AddProduct("app");
    Install();
    const std::string next = installer(2);
    PublishVersion("2.0", next);
    const std::string patch = ReadFile((served / "Setup.exe.from-1.0.patch").string());
    ASSERT_GT(patch.size(), 50000u);
    server.Route("/files/soft/app/windows/2.0/Setup.exe.from-1.0.patch", [patch](const ReceivedRequest& request) {
        Reply reply = ServeContent(patch, request);
        if (!request.HasHeader("Range")) {
            reply.closeAfter = 40000;
        }
        return reply;
    });
    NewRun();
    const std::size_t before = server.RequestsStartingWith("/files/").size();
    ASSERT_TRUE(manager->LaunchDownload(key, UpdateManager::kLaunchDownloadRestart));
    ASSERT_TRUE(Pump([&] { return Status("app") != ProductStatus::DownloadInProgress; }));
    ASSERT_EQ(Status("app"), ProductStatus::DownloadInterrupted);
    // The retry the updater makes for an interrupted download.
    ASSERT_TRUE(manager->LaunchDownload(key, 0));
    ASSERT_TRUE(Pump([&] { return Status("app") != ProductStatus::DownloadInProgress; }));
    ASSERT_EQ(Status("app"), ProductStatus::InstallerAvailable) << log.Lines().back();
    const auto requests = server.RequestsStartingWith("/files/");
    ASSERT_EQ(requests.size() - before, 2u);
    EXPECT_EQ(FetchedSince(before), (std::vector<std::string>{"Setup.exe.from-1.0.patch", "Setup.exe.from-1.0.patch"}));
    EXPECT_EQ(requests.back().Header("Range"), "bytes=7232-");
    EXPECT_EQ(ReadFile(Downloads("Setup.exe")), next);
}

}  // namespace
}  // namespace Korvane::Testing
