/*
 * Checks how a program's version is read from PE files, JSON files and folders named in the
 * registry, and how folder placeholders are expanded. A single finder reports through its return
 * value, a version text and an exists flag; a VersionFinderSet runs several finders and turns
 * their results into one outcome. The tests write real files into a temporary folder and preset
 * the output variables, so that a value left alone can be told from one written. Registry values
 * are set through a global function, so the fixture empties them around each test.
 */
#include "scanner/VersionFinder.h"

#include "LogRecorder.h"
#include "PeFixture.h"
#include "TempFolder.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace Korvane::UpdateManager;
using Korvane::Testing::TempFolder;
using Korvane::Testing::WriteFile;
using Korvane::Testing::WritePeFile;

// Temp files, every log line recorded, and an empty registry.
class VersionFinderTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Emptied before as well as after, so that values set by code outside this fixture cannot
        // satisfy a lookup here.
        Korvane::Platform::SetPosixRegistry({});
    }
    void TearDown() override {
        Korvane::Platform::SetPosixRegistry({});
    }
    TempFolder folder;
    Korvane::Testing::LogRecorder log;
};

TEST_F(VersionFinderTest, FileVersionReadsSixteenBitsPerPart) {
    // Each 32-bit number carries two parts, the high 16 bits first: (1 << 16) | 300 in ms gives
    // "1.300", and ls gives the last two parts. Parts above 255, up to the largest value 65535,
    // would come out wrong if they were cut to a byte.
    const struct {
        std::uint32_t ms, ls;
        std::string version;
    } cases[] = {{(1u << 16) | 300, 0, "1.300.0.0"},
                 {(300u << 16) | 2, (3u << 16) | 4, "300.2.3.4"},
                 {(1u << 16) | 2, (3u << 16) | 4, "1.2.3.4"},
                 {(65535u << 16) | 256, (65535u << 16) | 65535, "65535.256.65535.65535"}};
    for (const auto& c : cases) {
        // The same path is rewritten for each case, so a version remembered by path would fail
        // from the second round on.
        WritePeFile(folder.File("App.exe"), c.ms, c.ls);
        std::string version;
        ASSERT_TRUE(ReadFileVersion(folder.Path() / "App.exe", version));
        EXPECT_EQ(version, c.version);
    }
    WritePeFile(folder.File("NoResources.exe"), 0, 0, false);
    WriteFile(folder.File("text.txt"), "MZ but not a program");
    // A failed read must leave the caller's text alone, whether the program yields no version, the
    // file is no program or it is absent.
    std::string version = "kept";
    EXPECT_FALSE(ReadFileVersion(folder.Path() / "NoResources.exe", version));
    EXPECT_FALSE(ReadFileVersion(folder.Path() / "text.txt", version));
    EXPECT_FALSE(ReadFileVersion(folder.Path() / "missing.exe", version));
    EXPECT_EQ(version, "kept");
}

TEST_F(VersionFinderTest, SetOutcomes) {
    WritePeFile(folder.File("v1.exe"), (1u << 16) | 0, 0);
    WritePeFile(folder.File("v2.exe"), (2u << 16) | 0, 0);
    WritePeFile(folder.File("none.exe"), 0, 0, false);
    // With no existing file the text is "not_installed"; with a file that exists but yields no
    // version it is "unknown" and exists is true, even if another file of the set is missing.
    const struct {
        std::vector<std::string> files;
        bool found;
        std::string version;
        bool exists;
    } cases[] = {
        {{}, false, "not_installed", false},
        {{"missing1.exe", "missing2.exe"}, false, "not_installed", false},
        {{"missing.exe", "none.exe"}, false, "unknown", true},
        {{"v1.exe", "v2.exe"}, true, "1.0.0.0", true},  // the first success stops the set
        {{"none.exe", "v2.exe"}, true, "2.0.0.0", true},
    };
    for (const auto& c : cases) {
        VersionFinderSet set;
        for (const std::string& file : c.files) {
            set.Add(std::make_unique<FileVersionFinder>(folder.Path() / file));
        }
        // Unlike ReadFileVersion, the set overwrites the text even when it finds nothing:
        // "previous" must be gone in every case, the empty set's included.
        std::string version = "previous";
        bool exists = false;
        EXPECT_EQ(set.Find(version, exists), c.found);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(exists, c.exists);
    }
}

TEST_F(VersionFinderTest, JsonVersions) {
    WriteFile(folder.File("good.json"), R"({"version": "3.1.4"})");
    WriteFile(folder.File("empty.json"), R"({"version": ""})");
    WriteFile(folder.File("none.json"), R"({"name": "x"})");
    WriteFile(folder.File("bad.json"), R"({"version": )");
    // An empty version counts as not found, yet it is copied out and gives no warning. A file
    // without the key gets the same warning as broken JSON, while a missing file gets none.
    const struct {
        std::string file;
        bool found;
        std::string version;
        bool warning;
    } cases[] = {{"good.json", true, "3.1.4", false},
                 {"empty.json", false, "", false},
                 {"none.json", false, "kept", true},
                 {"bad.json", false, "kept", true},
                 {"missing.json", false, "kept", false}};
    for (const auto& c : cases) {
        log.Clear();
        JsonVersionFinder finder(folder.Path() / c.file);
        std::string version = "kept";
        bool exists = false;
        EXPECT_EQ(finder.Find(version, exists), c.found) << c.file;
        EXPECT_EQ(version, c.version) << c.file;
        EXPECT_EQ(exists, c.file != "missing.json");
        // Just the start of the warning is compared; the detail after the last colon is left open.
        EXPECT_EQ(log.Contains("| warning | Bad json syntax in file '" + (folder.Path() / c.file).string() + "': "),
                  c.warning)
            << c.file;
    }
    // An empty "version" leaves the set's text empty unless a later rule finds one.
    VersionFinderSet set;
    set.Add(std::make_unique<JsonVersionFinder>(folder.Path() / "empty.json"));
    std::string version;
    bool exists = false;
    EXPECT_FALSE(set.Find(version, exists));
    EXPECT_EQ(version, "");
    // The set can grow between searches: now that good.json follows empty.json, the second Find
    // gets past the empty version and returns 3.1.4.
    set.Add(std::make_unique<JsonVersionFinder>(folder.Path() / "good.json"));
    EXPECT_TRUE(set.Find(version, exists));
    EXPECT_EQ(version, "3.1.4");
}

TEST_F(VersionFinderTest, RegistryRules) {
    using namespace Korvane::Platform;
    boost::filesystem::create_directories(folder.Path() / "bin");
    WritePeFile(folder.File("bin/App.exe"), (5u << 16) | 6, (7u << 16) | 8);
    WritePeFile(folder.File("App.exe"), (9u << 16) | 9, 0);
    const std::string dir = folder.Path().string();
    SetPosixRegistry({{RegistryRoot::LocalMachine, L"SOFTWARE\\Vendor\\App", L"InstallDir", dir},
                      {RegistryRoot::CurrentUser, L"Software\\Vendor\\App", L"Path", dir}});
    // The last part of valuePath names the value, and what lies between it and the root is the
    // key. In the first case InstallDir yields the folder, to which bin and App.exe are joined.
    // Lower case and a slash before the value name work too. The HKEY_CLASSES_ROOT case repeats a
    // path set under another root, so a lookup that ignored the root would fail the test.
    const struct {
        std::wstring valuePath, file, subFolder;
        bool found;
        std::string version;
        bool exists;
    } cases[] = {
        {L"HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor\\App\\InstallDir", L"App.exe", L"bin", true, "5.6.7.8", true},
        {L"hkey_local_machine\\software\\vendor\\app/InstallDir", L"App.exe", L"", true, "9.9.0.0", true},
        {L"HKEY_CURRENT_USER\\Software\\Vendor\\App\\Path", L"App.exe", L"", true, "9.9.0.0", true},
        {L"HKEY_CLASSES_ROOT\\SOFTWARE\\Vendor\\App\\InstallDir", L"App.exe", L"", false, "kept", false},
        {L"HKEY_CURRENT_USER\\Software\\Vendor\\App\\Path", L"Missing.exe", L"", false, "kept", false},
        {L"HKEY_CURRENT_USER\\Software\\Vendor\\App\\Nothing", L"App.exe", L"", false, "kept", false},
    };
    for (const auto& c : cases) {
        RegKeyVersionFinder finder(c.valuePath, c.file, c.subFolder);
        std::string version = "kept";
        // Starts as true, so a failing lookup has to set it to false itself.
        bool exists = true;
        EXPECT_EQ(finder.Find(version, exists), c.found);
        EXPECT_EQ(version, c.version);
        EXPECT_EQ(exists, c.exists);
    }
    log.Clear();
    // The short root name is refused although the value exists under HKEY_LOCAL_MACHINE.
    RegKeyVersionFinder abbreviated(L"HKLM\\SOFTWARE\\Vendor\\App\\InstallDir", L"App.exe", L"");
    std::string version = "kept";
    bool exists = true;
    EXPECT_FALSE(abbreviated.Find(version, exists));
    EXPECT_FALSE(exists);
    // The message holds line breaks but is recorded as one entry. ASSERT stops the test before an
    // empty list could be indexed.
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("external        | error  | Reg Key is none of {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE, "
                                 "HKEY_CLASSES_ROOT}\n The registrykey could not be resolved.\n"),
              std::string::npos);
}

TEST_F(VersionFinderTest, FolderPlaceholders) {
    const char* home = std::getenv("HOME");
    // Adding a null pointer to a std::string below would be undefined behaviour, so the test stops
    // here if HOME is not set.
    ASSERT_NE(home, nullptr);
    // Folders are inserted as they are, with no slashes merged: <pf64> gives /opt, then the text's
    // own slash meets /var/lib, hence "/opt//var/lib". Unknown names, other letter case and a
    // missing ">" leave the text unchanged.
    const std::pair<std::string, std::string> cases[] = {
        {"<pf86>/App/app.exe", "/opt/App/app.exe"},
        {"<pf64>/<data>/<user>", std::string("/opt//var/lib/") + home},
        {"<home>/x<pf64", "<home>/x<pf64"},
        {"<PF64>", "<PF64>"},
        {"<<pf86>>", "<<pf86>>"},  // the token is "<pf86" here
    };
    for (const auto& [text, expanded] : cases) {
        EXPECT_EQ(ExpandFolderPlaceholders(text), expanded) << text;
    }
}

}  // namespace
