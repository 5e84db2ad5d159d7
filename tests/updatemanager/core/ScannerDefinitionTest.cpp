// An update manager given a scanner definition.
#include "UpdateManagerFixture.h"

#include "WaitUntil.h"

#include <atomic>
#include <memory>

namespace Korvane::Testing {
namespace {

using UpdateManager::ProductStatus;

// The installed version is kept in a small JSON file that the scanner reads, so a test can change
// what is installed by rewriting that file, without loading the definition again.
class ScannerDefinitionTest : public UpdateManagerTest {
protected:
    // The path is put into the JSON as it stands, so it must hold no character that JSON would
    // need escaped.
    std::string Definition(const std::string& versionFile) const {
        return R"({"scanner": [{"sku": "app", "name": "App", "rules": [{"json": ")" + versionFile + R"("}]}]})";
    }
    // Writes a definition whose scanner reads the installed version of "app" from a
    // file holding `installed`, and publishes "app" 2.0; the definition's path.
    std::string ScannedApp(const std::string& installed) {
        const std::string path = folder.File("definition.json");
        WriteFile(path, Definition(VersionFile()));
        SetInstalled(installed);
        Publish("app", "2.0", "Setup.exe", "bytes");
        return path;
    }
    void SetInstalled(const std::string& version) {
        WriteFile(VersionFile(), R"({"version": ")" + version + R"("})");
    }
    std::string VersionFile() const { return folder.File("version.json"); }
};

TEST_F(ScannerDefinitionTest, BackupIsLoadedAndRecordedWhenTheFileFails) {
    const std::string path = folder.File("definition.json");
    // Only the backup is written. The missing main file is logged once, and DefinitionPath then
    // names the file that was really loaded.
    WriteFile(path + "_backup", Definition(VersionFile()));
    UpdateManager::UpdateManager withBackup(path, server.Url(""));
    EXPECT_TRUE(withBackup.ScannerLoaded());
    EXPECT_EQ(withBackup.DefinitionPath(), path + "_backup");
    EXPECT_EQ(withBackup.GetScanner().Products().size(), 1u);
    EXPECT_EQ(log.Count("Could not find scanner definition file: " + path), 1u);

    // The first manager's message would otherwise break the last check of this test.
    log.Clear();
    UpdateManager::UpdateManager none("", server.Url(""));
    EXPECT_FALSE(none.ScannerLoaded());
    EXPECT_EQ(none.DefinitionPath(), "");
    EXPECT_FALSE(log.Contains("scanner definition"));
}

TEST_F(ScannerDefinitionTest, UnknownMacroLeavesAnEmptyScanner) {
    const std::string path = folder.File("definition.json");
    // Product "a" is valid by itself, but the undefined macro in "b" rejects the definition as a
    // whole, so neither is listed.
    WriteFile(path, R"({"scanner": [{"sku": "a", "name": "A"}, {"sku": "b", "name": "B", "macro": "m"}]})");
    UpdateManager::UpdateManager manager(path, server.Url(""));
    EXPECT_FALSE(manager.ScannerLoaded());
    EXPECT_TRUE(manager.GetScanner().Products().empty());
    EXPECT_TRUE(log.Contains("| error  | Scanner definition " + path + " not used: Scanner definition file: Unknown macro m("));
}

TEST_F(ScannerDefinitionTest, RefreshTakesTheInstalledVersionFromTheScanner) {
    UpdateManager::UpdateManager scanned(ScannedApp("2.0"), server.Url(""));
    ASSERT_TRUE(scanned.RefreshProduct(ProductKey{"app", "soft"}));  // listed by the scanner: added
    const auto& entry = scanned.GetProduct(ProductKey{"app", "soft"});
    EXPECT_EQ(entry.description.installed_version, "2.0");
    EXPECT_EQ(entry.installer.status, ProductStatus::UpToDate);
    EXPECT_FALSE(scanned.RefreshProduct(ProductKey{"other", "soft"}));
}

// A background refresh asked for while another one's query still waits on the server
// takes the scanner's facts at once all the same; the query under way serves both.
TEST_F(ScannerDefinitionTest, BackgroundRefreshTakesFreshFactsWhileAQueryWaits) {
    UpdateManager::UpdateManager scanned(ScannedApp("1.0"), server.Url(""));
    const ProductKey key{"app", "soft"};
    ASSERT_TRUE(scanned.RefreshProduct(key));
    // The flag is shared with the route's handler, which runs outside the test's own thread;
    // shared ownership keeps it alive for as long as the handler needs it.
    auto answer = std::make_shared<std::atomic<bool>>(false);
    const std::string document = ProductDocument("app", "2.0", server.Url("/files/Setup.exe"), "bytes");
    // The route is replaced only after the first refresh, which therefore gets its answer at once
    // and learns that 2.0 is the latest. The next query is held until the flag is set.
    server.Route(ResourcesPath("app"), [answer, document](const ReceivedRequest&) {
        WaitUntil([&] { return answer->load(); });
        return Respond(200, document);
    });

    ASSERT_TRUE(scanned.RefreshProductInBackground(key));
    // The version changes after the first background refresh has been asked for, so only the
    // second one can bring in 2.0.
    SetInstalled("2.0");
    ASSERT_TRUE(scanned.RefreshProductInBackground(key));
    // The flag is still false here, so no new answer can have arrived. UpToDate follows from the
    // fresh 2.0 and the latest version already known.
    EXPECT_EQ(scanned.GetProduct(key).description.installed_version, "2.0");
    EXPECT_EQ(scanned.GetProduct(key).installer.status, ProductStatus::UpToDate);

    answer->store(true);
    ASSERT_TRUE(WaitUntil([&] {
        // Update has to be called repeatedly, as it is what takes in the finished query and ends
        // the refresh.
        scanned.Update();
        return !scanned.Refreshing(key);
    }));
    EXPECT_EQ(server.RequestsStartingWith("/api/").size(), 2u);  // the first refresh's, then one query for both
    EXPECT_EQ(scanned.GetProduct(key).installer.status, ProductStatus::UpToDate);
}

}  // namespace
}  // namespace Korvane::Testing
