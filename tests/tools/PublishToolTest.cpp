// updater-publish as a vendor runs it: the tree it writes is served file by file from
// 127.0.0.1, as a static web server would, and an update manager reads it back.
#include "Environment.h"
#include "JsonFile.h"
#include "LogRecorder.h"
#include "OpenSslTool.h"
#include "PublishedProduct.h"
#include "ShellCommand.h"
#include "TempFolder.h"
#include "TestHttpServer.h"
#include "WaitUntil.h"
#include "core/UpdateManager.h"
#include "delta/PatchApplier.h"
#include "delta/ZstdStreamDecoder.h"
#include "model/InstallerKind.h"
#include "release/ReleaseDocument.h"
#include "release/UtcTime.h"
#include "web/SSLContextInitializer.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Korvane::Testing {
namespace {

namespace fs = boost::filesystem;
using UpdateManager::ProductStatus;

using ToolRun = CommandResult;

ToolRun RunPublish(const std::vector<std::string>& arguments) {
    std::string command = ShellQuoted(UPDATER_PUBLISH_PATH);
    for (const std::string& argument : arguments) {
        command += " " + ShellQuoted(argument);
    }
    return RunShellCommand(command);
}

// Every file below `root`, as paths relative to it with '/', sorted.
std::vector<std::string> FilesBelow(const fs::path& root) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        if (fs::is_regular_file(entry.path())) {
            files.push_back(entry.path().lexically_relative(root).generic_string());
        }
    }
    std::sort(files.begin(), files.end());
    return files;
}

// The type, platform and SKUs that the document at `path` names: "TYPE PLATFORM [SKU,...]".
std::string DocumentTargetOf(const fs::path& path) {
    boost::property_tree::ptree document;
    ReadJsonFile(path.string(), document);
    std::string skus;
    if (const auto array = document.get_child_optional("skus")) {
        for (const auto& [ignored, sku] : *array) {
            skus += (skus.empty() ? "" : ",") + sku.data();
        }
    }
    return document.get<std::string>("type", "") + " " + document.get<std::string>("platform", "") + " [" + skus + "]";
}

// The "version" of the first product in the document at `path`.
std::string DocumentVersion(const fs::path& path) {
    boost::property_tree::ptree document;
    ReadJsonFile(path.string(), document);
    return document.get_child("resources").front().second.get<std::string>("version");
}

// A temporary output folder, a server on 127.0.0.1 for it, a temporary state folder
// (downloads and release notes pages go below it), and the log recorded.
class PublishToolTest : public ::testing::Test {
protected:
    // Publishes `installer` as version `version` of the product "app" into `tree`.
    ToolRun Publish(const std::string& version, const std::string& installer,
                    const std::vector<std::string>& options = {}) {
        std::vector<std::string> arguments = {"--out", tree.string(), "--base-url", server.Url("/"), "--sku", "app",
                                              "--version", version, "--installer", installer};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return RunPublish(arguments);
    }

    void ServeTree() { ServeFolder(server, tree.string()); }

    // A new update manager that adds "app" as the updater does, from the served tree.
    std::unique_ptr<UpdateManager::UpdateManager> ReadBack() {
        ServeTree();
        auto manager = std::make_unique<UpdateManager::UpdateManager>("", server.Url(""));
        manager->AddProduct(UpdateManager::ProductInfo(key, "app", "0.0", ""));
        return manager;
    }

    fs::path Document(const std::string& name) const { return tree / "api/resources/soft/app/windows" / name; }

    TempFolder folder;
    fs::path tree = folder.Path() / "tree";
    fs::path downloads = folder.Path() / "state" / "updater" / "downloads";
    ScopedVariable stateVariable{"XDG_STATE_HOME", (folder.Path() / "state").string()};
    LogRecorder log;
    TestHttpServer server;
    // The process's TLS set-up, which the update managers here take for granted.
    const Poco::Korvane::SSLContextInitializer tls;
    const UpdateManager::ProductKey key{"app", "soft"};
};

TEST_F(PublishToolTest, PublishedReleaseIsReadBackAndItsDownloadVerifies) {
    std::string content;
    for (int i = 0; content.size() < 50000; ++i) {
        content += "installer byte run " + std::to_string(i) + "\n";
    }
    WriteFile(folder.File("Setup 2.0.exe"), content);
    WriteFile(folder.File("notes.html"), "<p>\xE2\x80\x9C" "New\xE2\x80\x9D caf\xC3\xA9</p>");
    fs::create_directories(downloads);

    const ToolRun run = Publish("2.0", folder.File("Setup 2.0.exe"),
                                {"--name", "App", "--release-notes", folder.File("notes.html"), "--platform-min",
                                 "6.1", "--platform-max", "10.0.2"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "updater-publish: warning: published soft/app 2.0 unsigned; clients built with trusted "
                          "keys will refuse it\npublished app 2.0: " +
                              Document("latest").string() + "\n");
    // Both documents, the installer under a name that needs no encoding, no temporary file.
    EXPECT_EQ(FilesBelow(tree), (std::vector<std::string>{"api/resources/soft/app/windows/2.0",
                                                          "api/resources/soft/app/windows/latest",
                                                          "files/soft/app/windows/2.0/Setup-2.0.exe",
                                                          "files/soft/app/windows/2.0/Setup-2.0.exe.zst"}));
    EXPECT_EQ(ReadFile(Document("2.0").string()), ReadFile(Document("latest").string()));
    EXPECT_EQ(DocumentTargetOf(Document("latest")), "soft windows [app]");

    const auto manager = ReadBack();
    ASSERT_EQ(server.Requests().size(), 1u);
    EXPECT_EQ(server.Requests()[0].target, "/api/resources/soft/app/windows/latest");
    const UpdateManager::ProductDescription& description = manager->GetProduct(key).description;
    EXPECT_EQ(description.latest_version, "2.0");
    EXPECT_EQ(description.permalink, server.Url("/files/soft/app/windows/2.0/Setup-2.0.exe"));
    EXPECT_EQ(description.size, content.size());
    EXPECT_EQ(description.checksum, Md5Hex(content));
    EXPECT_EQ(description.product_page, server.Url("/"));
    EXPECT_EQ(description.platform_min_version, "6.1");
    EXPECT_EQ(description.platform_max_version, "10.0.2");
    ASSERT_EQ(description.release_notes_url.rfind("file://", 0), 0u) << description.release_notes_url;
    EXPECT_NE(ReadFile(description.release_notes_url.substr(7)).find("<p>\"New\" caf\xC3\xA9</p>"), std::string::npos);
    ASSERT_EQ(manager->GetProduct(key).installer.status, ProductStatus::UpdateNeeded);

    ASSERT_TRUE(manager->LaunchDownload(key, UpdateManager::kLaunchDownloadRestart));
    WaitUntil([&] {
        manager->Update();
        return manager->GetProduct(key).installer.status != ProductStatus::DownloadInProgress;
    });
    ASSERT_EQ(manager->GetProduct(key).installer.status, ProductStatus::InstallerAvailable);
    EXPECT_EQ(ReadFile((downloads / "Setup-2.0.exe").string()), content);
}

TEST_F(PublishToolTest, OnlyALaterVersionReplacesThePublishedOneUnlessForced) {
    WriteFile(folder.File("Setup.exe"), "version two");
    ASSERT_EQ(Publish("2.0", folder.File("Setup.exe")).exitCode, 0);

    WriteFile(folder.File("Setup.exe"), "refused");
    for (const std::string version : {"1.9", "2.0", "2.0.0.0", "1.65535.65535.65535"}) {
        const ToolRun run = Publish(version, folder.File("Setup.exe"));
        EXPECT_EQ(run.exitCode, 2) << version;
        EXPECT_EQ(run.output, "updater-publish: version " + version +
                                  " does not order after the published version 2.0 (use --force to publish it "
                                  "anyway)\n");
        EXPECT_EQ(fs::exists(tree / "files/soft/app/windows" / version), version == "2.0") << version;
    }
    EXPECT_EQ(DocumentVersion(Document("latest")), "2.0");
    EXPECT_EQ(ReadFile((tree / "files/soft/app/windows/2.0/Setup.exe").string()), "version two");

    // Forced, an older release becomes the latest (for clients that never accepted 2.0).
    WriteFile(folder.File("Setup.exe"), "version one point nine");
    ASSERT_EQ(Publish("1.9", folder.File("Setup.exe"), {"--force"}).exitCode, 0);
    auto manager = ReadBack();
    EXPECT_EQ(manager->GetProduct(key).description.latest_version, "1.9");
    EXPECT_EQ(manager->GetProduct(key).description.permalink, server.Url("/files/soft/app/windows/1.9/Setup.exe"));
    EXPECT_EQ(manager->GetProduct(key).description.checksum, Md5Hex("version one point nine"));
    EXPECT_EQ(DocumentVersion(Document("2.0")), "2.0");

    // From there, 2.0 orders after the published version again.
    ASSERT_EQ(Publish("2.0", folder.File("Setup.exe")).exitCode, 0);
    EXPECT_EQ(DocumentVersion(Document("latest")), "2.0");
    EXPECT_EQ(ReadFile((tree / "files/soft/app/windows/2.0/Setup.exe").string()), "version one point nine");

    // A published document without a readable version is not silently replaced.
    WriteFile(Document("latest").string(), "{\"resources\": [");
    const ToolRun unreadable = Publish("3.0", folder.File("Setup.exe"));
    EXPECT_EQ(unreadable.exitCode, 2);
    EXPECT_EQ(unreadable.output, "updater-publish: cannot read the published version in " +
                                     Document("latest").string() + " (use --force to replace it)\n");
    ASSERT_EQ(Publish("3.0", folder.File("Setup.exe"), {"--force"}).exitCode, 0);
    EXPECT_EQ(DocumentVersion(Document("latest")), "3.0");
}

TEST_F(PublishToolTest, ComponentsAreListedWithKindHashSizeAndChecksum) {
    WriteFile(folder.File("Setup.exe"), "installer");
    WriteFile(folder.File("Data Pack.zip"), "zipped data");
    WriteFile(folder.File("help.chm"), "help pages");
    const ToolRun run = Publish("3.1", folder.File("Setup.exe"),
                                {"--component", "data=" + folder.File("Data Pack.zip"), "--component",
                                 "help=" + folder.File("help.chm")});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(ReadFile((tree / "files/soft/app/windows/3.1/Data-Pack.zip").string()), "zipped data");

    const auto manager = ReadBack();
    const auto& components = manager->GetProduct(key).description.components;
    ASSERT_EQ(components.size(), 2u);
    const std::pair<std::string, std::string> expected[] = {{"data", "Data-Pack.zip"}, {"help", "help.chm"}};
    const std::string contents[] = {"zipped data", "help pages"};
    for (std::size_t i = 0; i < components.size(); ++i) {
        EXPECT_EQ(components[i].kind, expected[i].first);
        EXPECT_EQ(components[i].permalink, server.Url("/files/soft/app/windows/3.1/" + expected[i].second));
        EXPECT_EQ(components[i].size, contents[i].size());
        EXPECT_EQ(components[i].checksum, Md5Hex(contents[i]));
        EXPECT_EQ(components[i].hash, components[i].checksum);
        EXPECT_EQ(components[i].sha256,
                  Sha256Sum((tree / "files/soft/app/windows/3.1" / expected[i].second).string()));
    }
}

TEST_F(PublishToolTest, UnusableReleasesAreRefusedWithOneLineAndNothingWritten) {
    WriteFile(folder.File("Setup.exe"), "installer");
    fs::create_directories(folder.Path() / "other");
    WriteFile(folder.File("other/Setup.exe"), "another installer");
    WriteFile(folder.File("plain-file"), "");
    const std::string key = folder.File("key.pem");
    const std::string shared = folder.File("shared.pem");
    MakeSigningKey(key);
    MakeSigningKey(shared);
    fs::permissions(shared, fs::owner_read | fs::owner_write | fs::group_read);
    const std::string notAKey = folder.File("not-a-key.pem");
    WriteFile(notAKey, "-----BEGIN PRIVATE KEY-----\n");
    fs::permissions(notAKey, fs::owner_read | fs::owner_write);
    const std::string x25519 = folder.File("x25519.pem");
    ASSERT_EQ(RunShellCommand("openssl genpkey -algorithm x25519 -out " + ShellQuoted(x25519) + " && chmod 600 " +
                              ShellQuoted(x25519)).exitCode, 0);
    // Files named like what the publisher makes beside each file for transport.
    WriteFile(folder.File("data.zst"), "data");
    WriteFile(folder.File("Setup.exe.patch"), "setup");
    const std::string versionAdvice = "': write two to four numbers from 0 to 65535, not all 0, like 1.2 or 1.2.3.4";
    const std::string skuAdvice = "': use letters, digits, '.', '_', '-' and '~' only";

    struct Case {
        std::map<std::string, std::string> changed;  // option -> value, in place of the defaults
        std::vector<std::string> options;            // added
        std::string message;
    };
    const Case cases[] = {
        {{{"--installer", folder.File("missing.exe")}}, {}, "installer not found: " + folder.File("missing.exe")},
        {{{"--version", "0.0"}}, {}, "unusable version '0.0" + versionAdvice},
        {{{"--version", "7"}}, {}, "unusable version '7" + versionAdvice},
        {{{"--version", "1.x"}}, {}, "unusable version '1.x" + versionAdvice},
        {{{"--version", "1..2"}}, {}, "unusable version '1..2" + versionAdvice},
        {{{"--version", "-1.0"}}, {}, "unusable version '-1.0" + versionAdvice},
        {{{"--version", "65536.0"}}, {}, "unusable version '65536.0" + versionAdvice},
        {{{"--version", "1.2.3.4.5"}}, {}, "unusable version '1.2.3.4.5" + versionAdvice},
        {{{"--sku", "my app"}}, {}, "unusable SKU 'my app" + skuAdvice},
        {{{"--sku", "a;b"}}, {}, "unusable SKU 'a;b" + skuAdvice},
        {{{"--sku", "a/b"}}, {}, "unusable SKU 'a/b" + skuAdvice},
        {{{"--sku", ".."}}, {}, "unusable SKU '.." + skuAdvice},
        {{{"--sku", "caf\xC3\xA9"}}, {}, "unusable SKU 'caf\xC3\xA9" + skuAdvice},
        {{{"--sku", "100%"}}, {}, "unusable SKU '100%" + skuAdvice},
        {{{"--type", "soft+"}}, {}, "unusable type 'soft+" + skuAdvice},
        {{{"--platform", ""}}, {}, "unusable platform '" + skuAdvice},
        {{{"--out", folder.File("plain-file/tree")}}, {}, "cannot write the output folder " + folder.File("plain-file/tree") + ": "},
        {{{"--base-url", "ftp://127.0.0.1"}}, {}, "unusable base URL 'ftp://127.0.0.1': "},
        {{{"--base-url", "http://127.0.0.1/my updates"}}, {}, "unusable base URL 'http://127.0.0.1/my updates': "},
        {{{"--base-url", "http://127.0.0.1/a%20b"}}, {}, "unusable base URL 'http://127.0.0.1/a%20b': "},
        {{{"--base-url", "127.0.0.1/updates"}}, {}, "unusable base URL '127.0.0.1/updates': "},
        {{}, {"--platform-min", "6"}, "unusable platform minimum '6': write X.Y or X.Y.SP"},
        {{}, {"--platform-max", "10.0.0.1"}, "unusable platform maximum '10.0.0.1': write X.Y or X.Y.SP"},
        {{}, {"--release-notes", folder.File("notes.html")}, "release notes not found: " + folder.File("notes.html")},
        {{}, {"--component", "data=" + folder.File("data.zip")}, "component data not found: " + folder.File("data.zip")},
        {{}, {"--component", "zvk=" + folder.File("other/Setup.exe")}, "unusable component kind 'zvk': reserved or given twice"},
        {{}, {"--component", "data=" + folder.File("other/Setup.exe")}, "two files would be published as Setup.exe"},
        {{}, {"--component", "data=" + folder.File("data.zst")},
         "unusable file name data.zst: names ending in .zst are those of the files made for transport"},
        {{{"--installer", folder.File("Setup.exe.patch")}}, {},
         "unusable file name Setup.exe.patch: names ending in .patch are those of the files made for transport"},
        {{}, {"--sign-key", key, "--sign-key", shared},
         "signing key " + shared + " is accessible by others; allow its owner only (chmod 600)"},
        {{}, {"--sign-key", folder.File("missing.pem")}, "signing key not found: " + folder.File("missing.pem")},
        {{}, {"--sign-key", notAKey}, "signing key " + notAKey + " is not a PEM Ed25519 private key"},
        {{}, {"--sign-key", x25519}, "signing key " + x25519 + " is not a PEM Ed25519 private key"},
        {{}, {"--sign-key", key, "--expires-days", "0"}, "unusable lifetime of 0 days: write 1 to 3650"},
        {{}, {"--sign-key", key, "--unsigned"}, "--unsigned and --sign-key exclude each other"},
        {{}, {"--installer-kind", "wix"}, "unknown installer kind 'wix': write inno, nsis, msi or custom"},
        {{}, {"--installer-kind", "NSIS"}, "unknown installer kind 'NSIS': write inno, nsis, msi or custom"},
        {{}, {"--installer-kind", ""}, "unknown installer kind '': write inno, nsis, msi or custom"},
        {{}, {"--installer-kind", "custom"}, "--installer-kind custom needs --silent-args"},
        {{}, {"--silent-args", "/S"}, "--silent-args is for --installer-kind custom only; inno installers get"},
        {{}, {"--installer-kind", "msi", "--silent-args", "/qb"},
         "--silent-args is for --installer-kind custom only; msi installers get"},
        {{}, {"--installer-kind", "custom", "--silent-args", ""}, "unusable --silent-args: they are empty"},
        {{}, {"--installer-kind", "custom", "--silent-args", "/q\n/x"},
         "unusable --silent-args: they hold a control character"},
        {{}, {"--installer-kind", "custom", "--silent-args", "/q\x1b[2J"},
         "unusable --silent-args: they hold a control character"},
        {{}, {"--installer-kind", "custom", "--silent-args", "/dir=caf\xE9"},
         "unusable --silent-args: they are not UTF-8 text"},
        {{}, {"--installer-kind", "custom", "--silent-args", std::string(1025, 'q')},
         "unusable --silent-args: they are longer than 1024 bytes"},
        {{}, {"--rollout", "0:100"}, "no stable release of app is published: publish one before a candidate"},
        {{}, {"--channel", "beta"}, "no stable release of app is published: publish one before a candidate"},
        {{}, {"--channel", "be ta"}, "unusable channel 'be ta" + skuAdvice},
        {{}, {"--channel", "beta", "--rollout", "0:100"}, "--rollout and --channel exclude each other"},
        {{}, {"--revoke", "1.0"}, "version 1.0 is revoked"},
    };
    for (const Case& testCase : cases) {
        std::map<std::string, std::string> values = {{"--out", tree.string()},    {"--base-url", server.Url("")},
                                                     {"--sku", "app"},            {"--version", "1.0"},
                                                     {"--installer", folder.File("Setup.exe")}};
        for (const auto& [option, value] : testCase.changed) {
            values[option] = value;
        }
        std::vector<std::string> arguments;
        for (const auto& [option, value] : values) {
            arguments.insert(arguments.end(), {option, value});
        }
        arguments.insert(arguments.end(), testCase.options.begin(), testCase.options.end());

        const ToolRun run = RunPublish(arguments);
        EXPECT_EQ(run.exitCode, 2) << testCase.message;
        EXPECT_EQ(run.output.rfind("updater-publish: " + testCase.message, 0), 0u) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        EXPECT_FALSE(fs::exists(tree)) << testCase.message;
    }
}

// A candidate, its rollout, a halt, channels and revoked versions are republished with
// the rest of the document; each write numbers the document higher, and the time a
// rollout counts from stays until a new schedule starts.
TEST_F(PublishToolTest, RolloutsHaltsChannelsAndRevocationsKeepTheRestOfTheDocument) {
    WriteFile(folder.File("Setup.exe"), "installer");
    const auto latest = [this] {
        std::string error;
        const auto document = UpdateManager::ReadReleaseDocument(ReadFile(Document("latest").string()), error);
        EXPECT_TRUE(document) << error;
        return document.value_or(UpdateManager::ReleaseDocument{});
    };
    const auto republish = [this](const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {"--out", tree.string(), "--sku", "app"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return RunPublish(arguments);
    };
    ASSERT_EQ(Publish("1.0", folder.File("Setup.exe")).exitCode, 0);
    const UpdateManager::ReleaseDocument first = latest();
    ASSERT_TRUE(first.sequence);
    EXPECT_TRUE(UpdateManager::ParseUtcTime(first.issued));

    ToolRun run = Publish("1.1", folder.File("Setup.exe"), {"--rollout", "0:100,24:1000,120:10000"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const UpdateManager::ReleaseDocument rolled = latest();
    const UpdateManager::ReleaseProduct& product = rolled.products.at(0);
    EXPECT_EQ(product.version, "1.0");
    ASSERT_TRUE(product.candidate);
    EXPECT_EQ(product.candidate->version, "1.1");
    EXPECT_EQ(product.candidate->permalink, server.Url("/files/soft/app/windows/1.1/Setup.exe"));
    const UpdateManager::Rollout& rollout = product.candidate->rollout;
    EXPECT_EQ(rollout.salt.size(), 32u);
    EXPECT_TRUE((rollout.schedule == std::vector<UpdateManager::RolloutStep>{{0, 100}, {24, 1000}, {120, 10000}}));
    EXPECT_FALSE(rollout.halted);
    EXPECT_GT(*rolled.sequence, *first.sequence);

    // The same version rolled out again is a new rollout: a new salt picks who goes first.
    run = Publish("1.1", folder.File("Setup.exe"), {"--rollout", "0:100,24:1000,120:10000", "--force"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const UpdateManager::ReleaseDocument again = latest();
    EXPECT_NE(again.products.at(0).candidate->rollout.salt, rollout.salt);

    run = republish({"--halt", "--revoke", "0.9"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const UpdateManager::ReleaseDocument halted = latest();
    EXPECT_TRUE(halted.products.at(0).candidate->rollout.halted);
    EXPECT_EQ(halted.products.at(0).candidate->rollout.salt, again.products.at(0).candidate->rollout.salt);
    EXPECT_EQ(halted.products.at(0).revoked, std::vector<std::string>{"0.9"});
    EXPECT_EQ(halted.issued, again.issued);
    EXPECT_GT(*halted.sequence, *again.sequence);

    run = Publish("3.0", folder.File("Setup.exe"), {"--channel", "beta"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    run = republish({"--rollout", "0:5000"});  // resumed with a wider schedule, the same installs first
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const UpdateManager::ReleaseDocument widened = latest();
    const UpdateManager::ReleaseProduct& wide = widened.products.at(0);
    EXPECT_FALSE(wide.candidate->rollout.halted);
    EXPECT_EQ(wide.candidate->rollout.salt, again.products.at(0).candidate->rollout.salt);
    EXPECT_TRUE((wide.candidate->rollout.schedule == std::vector<UpdateManager::RolloutStep>{{0, 5000}}));
    ASSERT_EQ(wide.channels.size(), 1u);
    EXPECT_EQ(wide.channels[0].name, "beta");
    EXPECT_EQ(wide.channels[0].version, "3.0");
    EXPECT_EQ(wide.revoked, std::vector<std::string>{"0.9"});

    // A new stable release keeps the channel and what is revoked; the candidate it
    // reaches is done with.
    run = Publish("1.1", folder.File("Setup.exe"), {"--revoke", "1.0"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    const UpdateManager::ReleaseProduct promoted = latest().products.at(0);
    EXPECT_EQ(promoted.version, "1.1");
    EXPECT_FALSE(promoted.candidate);
    EXPECT_EQ(promoted.channels.size(), 1u);
    EXPECT_EQ(promoted.revoked, (std::vector<std::string>{"0.9", "1.0"}));

    const std::string before = ReadFile(Document("latest").string());
    const struct {
        std::vector<std::string> publish;  // with --version and --installer; empty: republish
        std::vector<std::string> options;
        std::string message;
    } refused[] = {
        {{"1.2"}, {"--rollout", "0:100,0:200"}, "unusable rollout '0:100,0:200': write HOURS:BASIS_POINTS,..."},
        {{"1.2"}, {"--rollout", "0:10001"}, "unusable rollout '0:10001'"},
        {{"1.2"}, {"--rollout", "24"}, "unusable rollout '24'"},
        {{"1.2"}, {"--rollout", "-1:100"}, "unusable rollout '-1:100'"},
        {{"1.1"}, {"--rollout", "0:100"}, "version 1.1 does not order after the published version 1.1"},
        {{"2.0"}, {"--channel", "beta"}, "version 2.0 does not order after the published version 3.0"},
        {{"0.9"}, {"--force"}, "version 0.9 is revoked"},
        {{}, {"--halt"}, "no candidate of app is published to halt or reschedule"},
        {{}, {}, "--base-url is required"},
        {{}, {"--revoke", "one"}, "unusable version 'one'"},
    };
    for (const auto& c : refused) {
        run = c.publish.empty() ? republish(c.options) : Publish(c.publish[0], folder.File("Setup.exe"), c.options);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_NE(run.output.find("updater-publish: " + c.message), std::string::npos) << run.output;
        EXPECT_EQ(ReadFile(Document("latest").string()), before) << c.message;
    }
}

// Outcome reports are turned on, resampled and off by the vendor; every publish, republish
// and re-signing in between keeps them as they were.
TEST_F(PublishToolTest, ReportSettingsStayUntilTheVendorChangesThem) {
    WriteFile(folder.File("Setup.exe"), "installer");
    const std::string key = folder.File("key.pem");
    MakeSigningKey(key);
    const auto report = [this]() -> std::optional<UpdateManager::ReleaseReport> {
        std::string error;
        const auto document = UpdateManager::ReadReleaseDocument(ReadFile(Document("latest").string()), error);
        EXPECT_TRUE(document) << error;
        return document ? document->products.at(0).report : std::nullopt;
    };
    const auto republish = [&](const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {"--out", tree.string(), "--sku", "app", "--sign-key", key};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return RunPublish(arguments);
    };
    const UpdateManager::ReleaseReport sampled{"https://stats.example/r?p=app", 250};

    ToolRun run = Publish("1.0", folder.File("Setup.exe"),
                          {"--sign-key", key, "--report", sampled.url, "--report-sample", "250"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(report() == sampled);
    run = Publish("1.1", folder.File("Setup.exe"), {"--sign-key", key, "--rollout", "0:100"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(report() == sampled);
    run = Publish("1.1", folder.File("Setup.exe"), {"--sign-key", key, "--force"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(report() == sampled);
    run = republish({"--revoke", "0.9"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(report() == sampled);
    run = RunPublish({"--resign", "--out", tree.string(), "--sign-key", key});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(report() == sampled);

    run = republish({"--report", "http://logs.example/r"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_TRUE(report() == (UpdateManager::ReleaseReport{"http://logs.example/r", 10000}));
    run = republish({"--report", "off"});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_FALSE(report());

    const std::string before = ReadFile(Document("latest").string());
    const struct {
        std::vector<std::string> options;
        std::string message;
    } refused[] = {
        {{"--report", "ftp://h/r"}, "unusable report URL 'ftp://h/r'"},
        {{"--report", "https:///r"}, "unusable report URL 'https:///r'"},
        {{"--report", "https://h/r x"}, "unusable report URL"},
        {{"--report", "https://user:secret@h/r"}, "unusable report URL"},
        {{"--report", "https://h/r", "--report-sample", "10001"}, "unusable report sample 10001"},
        {{"--report-sample", "100"}, "--report-sample goes with --report URL"},
        {{"--report", "off", "--report-sample", "100"}, "--report off takes no --report-sample"},
        {{"--report", "https://h/r", "--report-sample", "half"}, "--report-sample takes basis points"},
    };
    for (const auto& c : refused) {
        run = republish(c.options);
        EXPECT_EQ(run.exitCode, 2) << c.message;
        EXPECT_NE(run.output.find("updater-publish: " + c.message), std::string::npos) << run.output;
        EXPECT_EQ(ReadFile(Document("latest").string()), before) << c.message;
    }
}

// The installer's kind travels in the document for clients to read; the default kind
// leaves the document as it was before kinds existed.
TEST_F(PublishToolTest, TheInstallerKindIsWrittenForClientsUnlessItIsTheDefault) {
    WriteFile(folder.File("Setup.exe"), "installer");
    const std::string arguments = "--mode unattended --prefix \"/opt/Mon Appli\" --lang caf\xC3\xA9";
    const struct {
        std::vector<std::string> options;
        UpdateManager::InstallerKind kind;
        std::string silentArguments;
    } cases[] = {
        {{}, UpdateManager::InstallerKind::Inno, ""},
        {{"--installer-kind", "inno"}, UpdateManager::InstallerKind::Inno, ""},
        {{"--installer-kind", "nsis"}, UpdateManager::InstallerKind::Nsis, ""},
        {{"--installer-kind", "msi"}, UpdateManager::InstallerKind::Msi, ""},
        {{"--installer-kind", "custom", "--silent-args", arguments}, UpdateManager::InstallerKind::Custom, arguments},
        {{"--silent-args", std::string(1024, 'q'), "--installer-kind", "custom"}, UpdateManager::InstallerKind::Custom,
         std::string(1024, 'q')},
    };
    std::string defaultDocument;
    for (const auto& c : cases) {
        const std::string kind = UpdateManager::InstallerKindName(c.kind);
        fs::remove_all(tree);
        const ToolRun run = Publish("1.0", folder.File("Setup.exe"), c.options);
        ASSERT_EQ(run.exitCode, 0) << run.output;
        boost::property_tree::ptree parsed;
        ReadJsonFile(Document("latest").string(), parsed);
        // The same but for when it was written.
        boost::property_tree::ptree timeless = parsed;
        timeless.erase("issued");
        timeless.erase("sequence");
        const std::string document = UpdateManager::ReleaseDocumentText(timeless);
        if (defaultDocument.empty()) {
            defaultDocument = document;
        }
        const boost::property_tree::ptree& product = parsed.get_child("resources").front().second;
        if (c.kind == UpdateManager::InstallerKind::Inno) {
            EXPECT_EQ(document, defaultDocument);
            EXPECT_FALSE(product.get_child_optional("installer_kind")) << document;
        } else {
            EXPECT_EQ(product.get<std::string>("installer_kind"), kind);
        }
        EXPECT_EQ(product.get_optional<std::string>("silent_arguments").value_or(""), c.silentArguments) << kind;

        UpdateManager::ProductDescription description;
        description.key = key;
        ASSERT_TRUE(description.AddResourceServerInfo(product, folder.Path().string())) << document;
        EXPECT_EQ(description.installer_kind, c.kind) << kind;
        EXPECT_EQ(description.silent_arguments, c.silentArguments) << kind;
    }
}

TEST_F(PublishToolTest, CommandLineMistakesShowTheUsage) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{"--out", tree.string(), "--colour", "blue"}, "updater-publish: unknown option --colour\n"},
        {{"--out"}, "updater-publish: missing value for --out\n"},
        {{"--out", tree.string(), "--base-url", "http://h", "--sku", "app", "--version", "1.0"},
         "updater-publish: --installer is required\n"},
        {{"--component", "data"}, "updater-publish: --component takes KIND=FILE, not data\n"},
        {{"--trusted-key", std::string(43, 'A') + "=", "--out", tree.string()},
         "updater-publish: --trusted-key is for --resign only\n"},
    };
    for (const auto& [arguments, message] : cases) {
        const ToolRun run = RunPublish(arguments);
        EXPECT_EQ(run.exitCode, 2) << message;
        ASSERT_GE(run.output.size(), message.size());
        EXPECT_EQ(run.output.substr(run.output.size() - message.size()), message) << run.output;
    }
    EXPECT_FALSE(fs::exists(tree));
}

// A file that cannot be replaced ends the run with the published release unchanged and no
// temporary file left behind.
TEST_F(PublishToolTest, AFileThatCannotBeReplacedLeavesThePublishedRelease) {
    WriteFile(folder.File("Setup.exe"), "installer");
    ASSERT_EQ(Publish("1.0", folder.File("Setup.exe")).exitCode, 0);

    for (const fs::path& blocked : {tree / "files/soft/app/windows/2.0/Setup.exe", Document("2.0")}) {
        fs::create_directories(blocked / "in-the-way");
        const ToolRun run = Publish("2.0", folder.File("Setup.exe"));
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.output.rfind("updater-publish: cannot write " + blocked.string() + ": ", 0), 0u) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        for (const std::string& file : FilesBelow(tree)) {
            EXPECT_EQ(file.find(".tmp"), std::string::npos) << file;
        }
        EXPECT_EQ(DocumentVersion(Document("latest")), "1.0");
        fs::remove_all(blocked);
    }
}

// Seconds from now until the "expires" time of the document at `path`.
long SecondsToExpiry(const fs::path& path) {
    boost::property_tree::ptree document;
    ReadJsonFile(path.string(), document);
    const auto expires = UpdateManager::ParseUtcTime(document.get<std::string>("expires", ""));
    return expires ? static_cast<long>(*expires - std::time(nullptr)) : -1;
}

TEST_F(PublishToolTest, SignedReleaseCarriesExpiryAndSignatureFilesAndResigningRenewsThem) {
    const long day = 86400;
    WriteFile(folder.File("Setup.exe"), "installer");
    const std::string first = folder.File("first.pem");
    const std::string second = folder.File("second.pem");
    MakeSigningKey(first);
    MakeSigningKey(second);
    const ToolRun run =
        Publish("2.0", folder.File("Setup.exe"), {"--sign-key", first, "--sign-key", second, "--expires-days", "2"});
    ASSERT_EQ(run.exitCode, 0) << run.output;

    const std::string digest = Sha256Sum(Document("latest").string());
    EXPECT_EQ(FilesBelow(tree), (std::vector<std::string>{"api/resources/soft/app/windows/2.0",
                                                          "api/resources/soft/app/windows/2.0." + digest + ".sig",
                                                          "api/resources/soft/app/windows/latest",
                                                          "api/resources/soft/app/windows/latest." + digest + ".sig",
                                                          "files/soft/app/windows/2.0/Setup.exe"}));
    // Ed25519 signatures are deterministic: openssl signs the document the same way.
    const std::string signatures = SignatureOf(Document("latest").string(), first) + "\n" +
                                   SignatureOf(Document("latest").string(), second) + "\n";
    EXPECT_EQ(ReadFile(Document("latest").string() + "." + digest + ".sig"), signatures);
    EXPECT_EQ(ReadFile(Document("2.0").string() + "." + digest + ".sig"), signatures);
    EXPECT_NEAR(SecondsToExpiry(Document("latest")), 2 * day, 120);
    boost::property_tree::ptree document;
    ReadJsonFile(Document("latest").string(), document);
    EXPECT_EQ(document.get<std::string>("resources..sha256"), Sha256Sum(folder.File("Setup.exe")));

    const ToolRun resign = RunPublish({"--resign", "--out", tree.string(), "--sign-key", second, "--expires-days", "40"});
    ASSERT_EQ(resign.exitCode, 0) << resign.output;
    EXPECT_EQ(resign.output, "re-signed " + Document("latest").string() + "\n");
    EXPECT_EQ(DocumentVersion(Document("latest")), "2.0");
    EXPECT_NEAR(SecondsToExpiry(Document("latest")), 40 * day, 120);
    const std::string renewed = Sha256Sum(Document("latest").string());
    EXPECT_EQ(ReadFile(Document("latest").string() + "." + renewed + ".sig"),
              SignatureOf(Document("latest").string(), second) + "\n");
    // Caches may still hand out the old document: its signature file stays.
    EXPECT_EQ(ReadFile(Document("latest").string() + "." + digest + ".sig"), signatures);

    // A client that trusts the second key only takes the renewed release.
    ServeTree();
    UpdateManager::UpdateManager manager("", server.Url(""));
    UpdateManager::UpdateSettings settings = manager.Settings();
    settings.trusted_keys = {TrustedKeyText(second)};
    settings.state_folder = (folder.Path() / "state").string();
    manager.Configure(settings);
    manager.AddProduct(UpdateManager::ProductInfo(key, "app", "0.0", ""));
    EXPECT_EQ(manager.GetProduct(key).installer.status, ProductStatus::UpdateNeeded);
    EXPECT_FALSE(log.Contains("Release refused"));
}

TEST_F(PublishToolTest, HelpPrintsTheUsageAndSucceeds) {
    for (const std::string option : {"--help", "-h"}) {
        // Standard output alone.
        const ToolRun run = RunShellCommand(ShellQuoted(UPDATER_PUBLISH_PATH) + " " + option + " 2>/dev/null");
        EXPECT_EQ(run.exitCode, 0) << option;
        EXPECT_EQ(run.output.rfind("usage: updater-publish --out DIR --base-url URL", 0), 0u) << run.output;
    }
}

TEST_F(PublishToolTest, PublicKeyPrintsTheTrustedKeysEntry) {
    const std::string keyFile = folder.File("key.pem");
    MakeSigningKey(keyFile);
    const ToolRun run = RunPublish({"--public-key", keyFile});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, TrustedKeyText(keyFile) + "\n");
}

// The platforms of one version share no file: each document describes its own installer.
TEST_F(PublishToolTest, PlatformsOfOneVersionKeepTheirOwnFiles) {
    const std::pair<std::string, std::string> platforms[] = {{"windows", "windows installer"},
                                                             {"mac", "mac installer, longer"}};
    for (const auto& [platform, content] : platforms) {
        WriteFile(folder.File("Setup.exe"), content);
        const ToolRun run = Publish("2.0", folder.File("Setup.exe"), {"--platform", platform});
        ASSERT_EQ(run.exitCode, 0) << run.output;
    }
    for (const auto& [platform, content] : platforms) {
        SCOPED_TRACE(platform);
        const fs::path document = tree / "api/resources/soft/app" / platform / "latest";
        boost::property_tree::ptree parsed;
        ReadJsonFile(document.string(), parsed);
        const boost::property_tree::ptree& product = parsed.get_child("resources").front().second;
        const std::string permalink = product.get<std::string>("permalink");
        ASSERT_EQ(permalink, server.Url("/files/soft/app/" + platform + "/2.0/Setup.exe"));
        const std::string file = (tree / permalink.substr(server.Url("/").size())).string();
        EXPECT_EQ(ReadFile(file), content);
        EXPECT_EQ(product.get<std::string>("sha256"), Sha256Sum(file));
        EXPECT_EQ(product.get<std::uint64_t>("size"), content.size());
        EXPECT_EQ(DocumentTargetOf(document), "soft " + platform + " [app]");
    }
}

// Every file below `root` and the MD5 of its content, by path relative to `root`.
std::map<std::string, std::string> TreeContents(const fs::path& root) {
    std::map<std::string, std::string> contents;
    for (const std::string& file : FilesBelow(root)) {
        contents[file] = Md5Hex(ReadFile((root / file).string()));
    }
    return contents;
}

TEST_F(PublishToolTest, AnUnsignedReleaseGoesIntoASignedTreeOnlyWhenAskedFor) {
    const std::string keyFile = folder.File("key.pem");
    MakeSigningKey(keyFile);
    WriteFile(folder.File("Setup.exe"), "installer");
    const std::string warning = "updater-publish: warning: published soft/app 3.0 unsigned; clients built with "
                                "trusted keys will refuse it\n";
    // The signed product: app itself, or another one in the same tree.
    for (const std::string signedSku : {"app", "tool"}) {
        SCOPED_TRACE(signedSku);
        fs::remove_all(tree);
        ASSERT_EQ(RunPublish({"--out", tree.string(), "--base-url", server.Url("/"), "--sku", signedSku, "--version",
                              "2.0", "--installer", folder.File("Setup.exe"), "--sign-key", keyFile})
                      .exitCode,
                  0);
        const auto before = TreeContents(tree);

        const ToolRun refused = Publish("3.0", folder.File("Setup.exe"));
        EXPECT_EQ(refused.exitCode, 2);
        EXPECT_EQ(refused.output.rfind("updater-publish: the tree holds signed documents (" +
                                           (tree / "api/resources/soft" / signedSku).string(), 0),
                  0u)
            << refused.output;
        EXPECT_EQ(std::count(refused.output.begin(), refused.output.end(), '\n'), 1) << refused.output;
        EXPECT_EQ(TreeContents(tree), before);

        const ToolRun run = Publish("3.0", folder.File("Setup.exe"), {"--unsigned"});
        EXPECT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find(warning), std::string::npos) << run.output;
        EXPECT_EQ(DocumentVersion(Document("latest")), "3.0");
    }
}

// An installer as a vendor builds one to patch well: uncompressed, mostly the same from
// one version to the next (one line in 50 names the version).
std::string UncompressedInstaller(int version) {
    std::string content;
    for (int line = 0; line < 4000; ++line) {
        content += "section " + std::to_string(line) + ": resource data " + std::to_string(line * 7919 % 10007) +
                   (line % 50 == 0 ? " of version " + std::to_string(version) : "") + "\n";
    }
    return content;
}

// Bytes that no compression shrinks, as in a compressed installer.
std::string CompressedInstaller(unsigned seed) { return RandomBytes(seed, 60000); }

class BytesKept : public UpdateManager::ByteSink {
public:
    bool Write(const std::uint8_t* data, std::size_t size) override {
        bytes.append(reinterpret_cast<const char*>(data), size);
        return true;
    }
    std::string bytes;
};

// What the patch at `patch` makes of `base`; "" when the applier refuses it.
std::string Patched(const std::string& base, const std::string& patch, std::uint64_t newSize) {
    BytesKept sink;
    UpdateManager::PatchApplier applier({reinterpret_cast<const std::uint8_t*>(base.data()), base.size()}, newSize,
                                        sink);
    const bool applied = applier.Push(reinterpret_cast<const std::uint8_t*>(patch.data()), patch.size()) &&
                         applier.Finish();
    return applied ? sink.bytes : std::string();
}

std::string Decompressed(const std::string& compressed, std::uint64_t size) {
    BytesKept sink;
    UpdateManager::ZstdStreamDecoder decoder(size, sink);
    const bool whole =
        decoder.Push(reinterpret_cast<const std::uint8_t*>(compressed.data()), compressed.size()) && decoder.Finish();
    return whole ? sink.bytes : std::string();
}

// Each new version gets patches from the installers of the newest versions before it
// (three unless --deltas says otherwise), each listed with the SHA-256 of the installer
// it applies to, and its installer compressed for transport; what each makes is the new
// installer. An earlier installer changed on disk gets no patch. Patches over half the
// compressed installer are not kept, and when none is, the vendor hears why.
TEST_F(PublishToolTest, NewVersionsComeWithPatchesFromEarlierInstallersAndCompressed) {
    for (int version = 1; version <= 4; ++version) {
        WriteFile(folder.File("Setup.exe"), UncompressedInstaller(version));
        ASSERT_EQ(Publish("1." + std::to_string(version), folder.File("Setup.exe"), {"--deltas", "0"}).exitCode, 0);
    }
    // 1.2's installer is not what its document says any more.
    WriteFile((tree / "files/soft/app/windows/1.2/Setup.exe").string(), UncompressedInstaller(7));
    const std::string installer = UncompressedInstaller(5);
    WriteFile(folder.File("Setup.exe"), installer);
    const ToolRun run = Publish("2.0", folder.File("Setup.exe"));
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output.find("looks compressed"), std::string::npos) << run.output;

    std::string error;
    const auto document = UpdateManager::ReadReleaseDocument(ReadFile(Document("latest").string()), error);
    ASSERT_TRUE(document) << error;
    const UpdateManager::ReleaseProduct& product = document->products.front();
    const std::string folderUrl = server.Url("/files/soft/app/windows/2.0/");
    ASSERT_TRUE(product.compressed);
    EXPECT_EQ(product.compressed->permalink, folderUrl + "Setup.exe.zst");
    const std::string compressed = ReadFile((tree / "files/soft/app/windows/2.0/Setup.exe.zst").string());
    EXPECT_EQ(product.compressed->size, compressed.size());
    EXPECT_LT(compressed.size(), installer.size());
    EXPECT_EQ(product.compressed->sha256, Sha256Sum((tree / "files/soft/app/windows/2.0/Setup.exe.zst").string()));
    EXPECT_EQ(Decompressed(compressed, installer.size()), installer);

    // 1.4 and 1.3, not 1.2 (changed), nor 1.1 (the fourth newest).
    ASSERT_EQ(product.patches.size(), 2u);
    for (std::size_t i = 0; i < product.patches.size(); ++i) {
        const UpdateManager::ReleaseTransportFile& patch = product.patches[i];
        const std::string from = "1." + std::to_string(4 - i);
        SCOPED_TRACE(from);
        EXPECT_EQ(patch.permalink, folderUrl + "Setup.exe.from-" + from + ".patch");
        const std::string path = (tree / "files/soft/app/windows/2.0" / ("Setup.exe.from-" + from + ".patch")).string();
        const std::string bytes = ReadFile(path);
        EXPECT_EQ(patch.size, bytes.size());
        EXPECT_LE(bytes.size() * 2, compressed.size());
        EXPECT_EQ(patch.sha256, Sha256Sum(path));
        const std::string base = (tree / "files/soft/app/windows" / from / "Setup.exe").string();
        EXPECT_EQ(patch.base_sha256, Sha256Sum(base));
        EXPECT_EQ(Patched(ReadFile(base), bytes, installer.size()), installer);
    }

    // A component gets the same: its compressed file, and a patch from the same kind's
    // file of each earlier version that has one.
    WriteFile(folder.File("Setup.exe"), UncompressedInstaller(8));
    WriteFile(folder.File("data.bin"), UncompressedInstaller(10));
    ASSERT_EQ(
        Publish("2.0.1", folder.File("Setup.exe"), {"--deltas", "0", "--component", "data=" + folder.File("data.bin")})
            .exitCode,
        0);
    const std::string data = UncompressedInstaller(11);
    WriteFile(folder.File("data.bin"), data);
    WriteFile(folder.File("Setup.exe"), installer);
    ASSERT_EQ(Publish("2.0.2", folder.File("Setup.exe"), {"--component", "data=" + folder.File("data.bin")}).exitCode,
              0);
    const auto withComponent = UpdateManager::ReadReleaseDocument(ReadFile(Document("latest").string()), error);
    ASSERT_TRUE(withComponent) << error;
    ASSERT_EQ(withComponent->products.front().components.size(), 1u);
    const UpdateManager::ReleaseComponent& component = withComponent->products.front().components[0];
    const std::string served = (tree / "files/soft/app/windows/2.0.2").string();
    const std::string componentUrl = server.Url("/files/soft/app/windows/2.0.2/");
    ASSERT_TRUE(component.compressed);
    EXPECT_EQ(component.compressed->permalink, componentUrl + "data.bin.zst");
    EXPECT_EQ(component.compressed->sha256, Sha256Sum(served + "/data.bin.zst"));
    EXPECT_EQ(Decompressed(ReadFile(served + "/data.bin.zst"), data.size()), data);
    // 2.0.1 alone had a data component.
    ASSERT_EQ(component.patches.size(), 1u);
    EXPECT_EQ(component.patches[0].permalink, componentUrl + "data.bin.from-2.0.1.patch");
    const std::string earlierData = (tree / "files/soft/app/windows/2.0.1/data.bin").string();
    EXPECT_EQ(component.patches[0].base_sha256, Sha256Sum(earlierData));
    EXPECT_EQ(Patched(ReadFile(earlierData), ReadFile(served + "/data.bin.from-2.0.1.patch"), data.size()), data);
    EXPECT_EQ(withComponent->products.front().patches.size(), 3u);

    // --deltas 1: the newest earlier installer alone; a refused count writes nothing.
    WriteFile(folder.File("Setup.exe"), UncompressedInstaller(6));
    ASSERT_EQ(Publish("2.1", folder.File("Setup.exe"), {"--deltas", "1"}).exitCode, 0);
    const auto next = UpdateManager::ReadReleaseDocument(ReadFile(Document("latest").string()), error);
    ASSERT_TRUE(next) << error;
    ASSERT_EQ(next->products.front().patches.size(), 1u);
    EXPECT_EQ(next->products.front().patches[0].base_sha256, product.sha256);
    const auto before = TreeContents(tree);
    const ToolRun refused = Publish("2.2", folder.File("Setup.exe"), {"--deltas", "17"});
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_EQ(refused.output, "updater-publish: unusable number of patches 17: write 0 to 16\n");
    EXPECT_EQ(TreeContents(tree), before);

    // Compressed installers: no patch and no compressed file is worth listing.
    fs::remove_all(tree);
    WriteFile(folder.File("Setup.exe"), CompressedInstaller(1));
    ASSERT_EQ(Publish("1.0", folder.File("Setup.exe")).exitCode, 0);
    WriteFile(folder.File("Setup.exe"), CompressedInstaller(2));
    const ToolRun compressedRun = Publish("2.0", folder.File("Setup.exe"));
    ASSERT_EQ(compressedRun.exitCode, 0) << compressedRun.output;
    EXPECT_NE(compressedRun.output.find("updater-publish: warning: no patch kept: each came out larger than half the "
                                        "compressed installer, so the installer looks compressed; build it without "
                                        "compression (README, \"Installers that patch well\")\n"),
              std::string::npos)
        << compressedRun.output;
    const auto plain = UpdateManager::ReadReleaseDocument(ReadFile(Document("latest").string()), error);
    ASSERT_TRUE(plain) << error;
    EXPECT_FALSE(plain->products.front().compressed);
    EXPECT_TRUE(plain->products.front().patches.empty());
    EXPECT_EQ(FilesBelow(tree / "files/soft/app/windows/2.0"), std::vector<std::string>{"Setup.exe"});
}

// A tree signed by `first` for --resign: "addon" 1.0, and "app" 2.0 with a component.
// addon's folder sorts before app's, so a re-signing that wrote as it went would
// change addon before it met a refused app.
class ResignTest : public PublishToolTest {
protected:
    ResignTest() {
        for (const std::string& keyFile : {first, second, untrusted}) {
            MakeSigningKey(keyFile);
        }
    }

    void PublishSignedTree() {
        fs::remove_all(tree);
        WriteFile(folder.File("Setup.exe"), "installer of 2.0");
        WriteFile(folder.File("data.zip"), "component data");
        ASSERT_EQ(RunPublish({"--out", tree.string(), "--base-url", server.Url("/"), "--sku", "addon", "--version",
                              "1.0", "--installer", folder.File("Setup.exe"), "--sign-key", first})
                      .exitCode,
                  0);
        // app 2.0 comes with its installer compressed and a patch from 1.0.
        WriteFile(folder.File("Setup.exe"), UncompressedInstaller(1));
        ASSERT_EQ(Publish("1.0", folder.File("Setup.exe"), {"--sign-key", first}).exitCode, 0);
        WriteFile(folder.File("Setup.exe"), UncompressedInstaller(2));
        ASSERT_EQ(Publish("2.0", folder.File("Setup.exe"),
                          {"--component", "data=" + folder.File("data.zip"), "--sign-key", first})
                      .exitCode,
                  0);
        ASSERT_TRUE(fs::exists(Files() / "Setup.exe.from-1.0.patch"));
    }

    ToolRun Resign(const std::vector<std::string>& options) {
        std::vector<std::string> arguments = {"--resign", "--out", tree.string()};
        arguments.insert(arguments.end(), options.begin(), options.end());
        return RunPublish(arguments);
    }

    // Where the signatures of the document now at `path` live.
    static std::string SignaturePath(const fs::path& path) {
        return path.string() + "." + Sha256Sum(path.string()) + ".sig";
    }

    // Points app's latest document at `file` in the tree, with its true size and
    // SHA-256, as an intruder who can write the tree would.
    void PointLatestAt(const fs::path& file) {
        boost::property_tree::ptree document;
        ReadJsonFile(Document("latest").string(), document);
        boost::property_tree::ptree& product = document.get_child("resources").front().second;
        product.put("permalink", server.Url("/") + file.lexically_relative(tree).generic_string());
        product.put("size", fs::file_size(file));
        product.put("sha256", Sha256Sum(file.string()));
        WriteJsonFile(Document("latest").string(), document);
    }

    // app's latest document and its signature file, copied into the folder of `sku` on `platform`.
    void CopyLatestTo(const std::string& sku, const std::string& platform) {
        const fs::path target = tree / "api/resources/soft" / sku / platform;
        fs::create_directories(target);
        fs::copy_file(Document("latest"), target / "latest");
        const std::string signature = SignaturePath(Document("latest"));
        fs::copy_file(signature, target / fs::path(signature).filename());
    }

    fs::path Files() const { return tree / "files/soft/app/windows/2.0"; }

    std::string first = folder.File("first.pem");
    std::string second = folder.File("second.pem");
    std::string untrusted = folder.File("untrusted.pem");
};

TEST_F(ResignTest, DocumentsThatDoNotVerifyWithTheirFilesAreNotResignedAndNothingChanges) {
    const std::string latest = Document("latest").string();
    const std::string notVerified = ": no signature by a given key verifies it";
    const std::string installer = (Files() / "Setup.exe").string();
    const std::string component = (Files() / "data.zip").string();
    const std::string patch = (Files() / "Setup.exe.from-1.0.patch").string();
    const std::string compressed = (Files() / "Setup.exe.zst").string();
    const struct {
        const char* attack;
        std::function<void()> apply;
        std::vector<std::string> options;  // of --resign
        std::string message;
    } cases[] = {
        {"latest points at another file of the tree", [&] {
             WriteFile((Files() / "Tampered.exe").string(), "a tampered installer");
             PointLatestAt(Files() / "Tampered.exe");
         },
         {"--sign-key", first}, "cannot re-sign " + latest + notVerified},
        {"latest changed and signed by a key not given", [&] {
             WriteFile((Files() / "Tampered.exe").string(), "a tampered installer");
             PointLatestAt(Files() / "Tampered.exe");
             WriteFile(SignaturePath(latest), SignatureOf(latest, untrusted) + "\n");
         },
         {"--sign-key", first}, "cannot re-sign " + latest + notVerified},
        // addon's document comes first.
        {"signed by the old key, which is neither given nor trusted", [] {}, {"--sign-key", second},
         "cannot re-sign " + (tree / "api/resources/soft/addon/windows/latest").string() + notVerified},
        {"installer swapped for a file of its size",
         [&] { WriteFile(installer, std::string(fs::file_size(installer), 'x')); },
         {"--sign-key", first},
         "cannot re-sign " + latest + ": " + installer + " does not have the size and SHA-256 that the document records"},
        {"component swapped", [&] { WriteFile(component, "other data"); }, {"--sign-key", first},
         "cannot re-sign " + latest + ": " + component + " does not have the size and SHA-256 that the document records"},
        {"patch swapped", [&] { WriteFile(patch, "another patch"); }, {"--sign-key", first},
         "cannot re-sign " + latest + ": " + patch + " does not have the size and SHA-256 that the document records"},
        {"compressed installer swapped", [&] { WriteFile(compressed, "other bytes"); }, {"--sign-key", first},
         "cannot re-sign " + latest + ": " + compressed +
             " does not have the size and SHA-256 that the document records"},
        {"installer removed", [&] { fs::remove(installer); }, {"--sign-key", first},
         "cannot re-sign " + latest + ": " + server.Url("/files/soft/app/windows/2.0/Setup.exe") + " names " +
             installer + ", which is not a file"},
        {"app's document copied to another product", [&] { CopyLatestTo("tool", "windows"); }, {"--sign-key", first},
         "cannot re-sign " + (tree / "api/resources/soft/tool/windows/latest").string() +
             ": its \"skus\" are not [\"tool\"], its folder's SKU"},
        {"app's document copied to another platform", [&] { CopyLatestTo("app", "mac"); }, {"--sign-key", first},
         "cannot re-sign " + (tree / "api/resources/soft/app/mac/latest").string() +
             ": it names platform 'windows', not its folder's 'mac'"},
        {"unusable trusted key", [] {}, {"--sign-key", first, "--trusted-key", "bm90IGEga2V5"},
         "unusable trusted key 'bm90IGEga2V5': write the base64 text that --public-key prints"},
    };
    for (const auto& attack : cases) {
        SCOPED_TRACE(attack.attack);
        PublishSignedTree();
        attack.apply();
        const auto before = TreeContents(tree);
        const ToolRun run = Resign(attack.options);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_EQ(run.output.rfind("updater-publish: " + attack.message, 0), 0u) << run.output;
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
        EXPECT_EQ(TreeContents(tree), before);
    }
    // Intact, the same tree is re-signed.
    PublishSignedTree();
    const ToolRun run = Resign({"--sign-key", first});
    EXPECT_EQ(run.exitCode, 0) << run.output;
}

// A document written before documents named their target and before per-platform
// folders, its installer at files/SKU/VERSION/, signed by the old key: re-signed by the
// new key with the old one trusted, it stays where it is, names its folder's target and
// still downloads for a client that trusts the new key alone.
TEST_F(ResignTest, AnEarlierDocumentIsBoundToItsFolderAndKeepsItsFiles) {
    const std::string content = "installer of 1.0";
    const fs::path installer = tree / "files/app/1.0/Setup.exe";
    fs::create_directories(installer.parent_path());
    fs::create_directories(Document("latest").parent_path());
    WriteFile(installer.string(), content);
    WriteFile(Document("latest").string(),
              ProductDocument("app", "1.0", server.Url("/files/app/1.0/Setup.exe"), content,
                              "\"sha256\": \"" + Sha256Sum(installer.string()) + "\""));
    WriteFile(SignaturePath(Document("latest")), SignatureOf(Document("latest").string(), first) + "\n");
    fs::create_directories(downloads);

    const ToolRun run = Resign({"--sign-key", second, "--trusted-key", TrustedKeyText(first)});
    ASSERT_EQ(run.exitCode, 0) << run.output;
    EXPECT_EQ(run.output, "re-signed " + Document("latest").string() + "\n");
    EXPECT_EQ(DocumentTargetOf(Document("latest")), "soft windows [app]");
    EXPECT_EQ(ReadFile(SignaturePath(Document("latest"))), SignatureOf(Document("latest").string(), second) + "\n");
    EXPECT_EQ(ReadFile(installer.string()), content);

    ServeTree();
    UpdateManager::UpdateManager manager("", server.Url(""));
    UpdateManager::UpdateSettings settings = manager.Settings();
    settings.trusted_keys = {TrustedKeyText(second)};
    settings.state_folder = (folder.Path() / "state").string();
    manager.Configure(settings);
    manager.AddProduct(UpdateManager::ProductInfo(key, "app", "0.0", ""));
    ASSERT_EQ(manager.GetProduct(key).installer.status, ProductStatus::UpdateNeeded);
    EXPECT_EQ(manager.GetProduct(key).description.permalink, server.Url("/files/app/1.0/Setup.exe"));
    ASSERT_TRUE(manager.LaunchDownload(key, UpdateManager::kLaunchDownloadRestart));
    WaitUntil([&] {
        manager.Update();
        return manager.GetProduct(key).installer.status != ProductStatus::DownloadInProgress;
    });
    EXPECT_EQ(manager.GetProduct(key).installer.status, ProductStatus::InstallerAvailable);
    EXPECT_EQ(ReadFile((downloads / "Setup.exe").string()), content);
}

}  // namespace
}  // namespace Korvane::Testing
