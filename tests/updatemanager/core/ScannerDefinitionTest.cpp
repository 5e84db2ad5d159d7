// An update manager given a scanner definition.
#include "UpdateManagerFixture.h"

namespace Korvane::Testing {
namespace {

using UpdateManager::ProductStatus;

class ScannerDefinitionTest : public UpdateManagerTest {
protected:
    std::string Definition(const std::string& versionFile) const {
        return R"({"scanner": [{"sku": "app", "name": "App", "rules": [{"json": ")" + versionFile + R"("}]}]})";
    }
};

TEST_F(ScannerDefinitionTest, BackupIsLoadedAndRecordedWhenTheFileFails) {
    const std::string path = folder.File("definition.json");
    WriteFile(path + "_backup", Definition(folder.File("version.json")));
    UpdateManager::UpdateManager withBackup(path, server.Url(""));
    EXPECT_TRUE(withBackup.ScannerLoaded());
    EXPECT_EQ(withBackup.DefinitionPath(), path + "_backup");
    EXPECT_EQ(withBackup.GetScanner().Products().size(), 1u);
    EXPECT_EQ(log.Count("Could not find scanner definition file: " + path), 1u);

    log.Clear();
    UpdateManager::UpdateManager none("", server.Url(""));
    EXPECT_FALSE(none.ScannerLoaded());
    EXPECT_EQ(none.DefinitionPath(), "");
    EXPECT_FALSE(log.Contains("scanner definition"));
}

TEST_F(ScannerDefinitionTest, UnknownMacroLeavesAnEmptyScanner) {
    const std::string path = folder.File("definition.json");
    WriteFile(path, R"({"scanner": [{"sku": "a", "name": "A"}, {"sku": "b", "name": "B", "macro": "m"}]})");
    UpdateManager::UpdateManager manager(path, server.Url(""));
    EXPECT_FALSE(manager.ScannerLoaded());
    EXPECT_TRUE(manager.GetScanner().Products().empty());
    EXPECT_TRUE(log.Contains("| error  | Scanner definition " + path + " not used: Scanner definition file: Unknown macro m("));
}

TEST_F(ScannerDefinitionTest, RefreshTakesTheInstalledVersionFromTheScanner) {
    const std::string path = folder.File("definition.json");
    WriteFile(path, Definition(folder.File("version.json")));
    WriteFile(folder.File("version.json"), R"({"version": "2.0"})");
    Publish("app", "2.0", "Setup.exe", "bytes");
    UpdateManager::UpdateManager scanned(path, server.Url(""));
    ASSERT_TRUE(scanned.RefreshProduct(ProductKey{"app", "soft"}));  // listed by the scanner: added
    const auto& entry = scanned.GetProduct(ProductKey{"app", "soft"});
    EXPECT_EQ(entry.description.installed_version, "2.0");
    EXPECT_EQ(entry.installer.status, ProductStatus::UpToDate);
    EXPECT_FALSE(scanned.RefreshProduct(ProductKey{"other", "soft"}));
}

}  // namespace
}  // namespace Korvane::Testing
