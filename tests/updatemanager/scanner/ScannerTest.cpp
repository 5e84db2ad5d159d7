/*
 * Drives a scanner through JSON definition files and checks which products it then holds, what a
 * search reports for them and which log lines it writes. A test usually writes its definition into
 * a temp folder, loads it, and then looks at the product list, the rule counts or a search result.
 * Loading fills the scanner and searching tries the rules, so files that a rule points to must be
 * there by the time of the search. Problems in a definition show up as a false result, a log line
 * or an exception, depending on their kind.
 */
#include "scanner/Scanner.h"

#include "Exception.h"
#include "LogRecorder.h"
#include "PeFixture.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

namespace {

using namespace Korvane::UpdateManager;
using Korvane::Testing::TempFolder;
using Korvane::Testing::WriteFile;

// A scanner for "windows", a temp folder for definitions, every log line recorded.
class ScannerTest : public ::testing::Test {
protected:

    // Writes to the same file name on each call, so a second load in one test replaces the first
    // text. The return value is the scanner's own, and exceptions pass through to the test.
    bool Load(const std::string& json) {
        WriteFile(folder.File("definition.json"), json);
        return scanner.LoadDefinition(folder.Path() / "definition.json");
    }

    TempFolder folder;
    // Declared before the scanner, so it is constructed first and destroyed after it.
    Korvane::Testing::LogRecorder log;
    Scanner scanner{"windows"};
};

TEST_F(ScannerTest, EmptyScannerLoadsAndSearchesFindNothing) {
    ASSERT_TRUE(Load(R"({"version": "7", "scanner": []})"));
    EXPECT_TRUE(scanner.Products().empty());
    EXPECT_EQ(scanner.DefinitionVersion(), "7");
    // Searching for a key that was never loaded gives back a blank record marked not_installed
    // instead of throwing.
    const ProductInfo info = scanner.SearchProduct({"x", "soft"});
    EXPECT_EQ(info.installed_version, "not_installed");
    EXPECT_EQ(info.name, "");
}

TEST_F(ScannerTest, MissingAndMalformedFiles) {
    ASSERT_TRUE(Load(R"({"scanner": [{"sku": "a", "name": "A"}]})"));
    EXPECT_FALSE(scanner.LoadDefinition(folder.Path() / "missing.json"));
    EXPECT_EQ(log.Count("| warning | Could not find scanner definition file: " + folder.File("missing.json")), 1u);
    EXPECT_EQ(scanner.Products().size(), 1u);  // earlier content untouched

    // The text breaks off inside the array. Unlike a missing file, this costs the scanner the
    // product it held before.
    EXPECT_FALSE(Load(R"({"scanner": [)"));
    EXPECT_EQ(log.Count("| error  |  Caught exception while parsing json file " + folder.File("definition.json") + ": "), 1u);
    EXPECT_TRUE(scanner.Products().empty());  // emptied before parsing
}

TEST_F(ScannerTest, KeysFromProductIdOrSku) {
    // Three of the seven entries survive. The number 42 becomes the sku "42", the text "043" is
    // read as a number and becomes "43", and a missing type becomes "soft". An entry must end up
    // with exactly one of sku and product_id, counted after its macro is merged in, so "Macro sku"
    // is refused although it spells out just one itself.
    ASSERT_TRUE(Load(R"({"scanner": [
        {"product_id": 42, "name": "Forty-two"},
        {"product_id": "043", "name": "Text id"},
        {"sku": "app", "type": "firmware", "name": "App"},
        {"sku": "both", "product_id": 7, "name": "Both"},
        {"product_id": "4x", "name": "Not a number"},
        {"macro": "withSku", "product_id": 8, "name": "Macro sku"},
        {"sku": "nameless"}
      ],
      "macros": {"withSku": {"sku": "m"}}})"));
    std::vector<std::string> keys;
    for (const ProductInfo& info : scanner.Products()) {
        keys.push_back(info.key.sku + "/" + info.key.type + "/" + info.name + "/" + info.installed_version);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"42/soft/Forty-two/not_installed", "43/soft/Text id/not_installed",
                                              "app/firmware/App/not_installed"}));
    const std::string rejection = "| warning | Bad scanner definition for product '";
    EXPECT_EQ(log.Count(rejection + "Both': product requires product_id (int) OR sku (string)."), 1u);
    EXPECT_EQ(log.Count(rejection + "Not a number': product requires product_id (int) OR sku (string)."), 1u);
    EXPECT_EQ(log.Count(rejection + "Macro sku': product requires product_id (int) OR sku (string)."), 1u);
    // The entry has no name to quote, so the quotes in the message are empty.
    EXPECT_EQ(log.Count(rejection + "': No such node (name)"), 1u);
}

TEST_F(ScannerTest, SelfWithoutIdentityStopsTheLoadButSucceeds) {
    // The self entry has neither sku nor product_id. That ends the load before the product list is
    // read, so "a" is absent, yet the result is still true.
    ASSERT_TRUE(Load(R"({"self": {"type": "soft"}, "macros": {"m": {}}, "scanner": [{"sku": "a", "name": "A"}]})"));
    EXPECT_TRUE(scanner.Products().empty());
    EXPECT_EQ(log.Count("| error  | 'scanner' node not found in scanner definition file: product requires "
                            "product_id (int) OR sku (string)."), 1u);
    // The self key is kept even though the list is missing. Both cases log the same prefix, and
    // the text after the colon tells them apart.
    ASSERT_TRUE(Load(R"({"self": {"sku": "me", "type": "tool"}})"));
    EXPECT_EQ(scanner.SelfKey(), (ProductKey{"me", "tool"}));
    EXPECT_EQ(log.Count("'scanner' node not found in scanner definition file: No such node (scanner)"), 1u);
}

TEST_F(ScannerTest, UnknownMacroAbortsWithTheRaisingPlace) {
    try {
        Load(R"({"scanner": [{"sku": "a", "name": "A"}, {"sku": "b", "name": "B", "macro": "nope"}]})");
        FAIL() << "no exception";
    } catch (const Korvane::CException& error) {
        const std::string what = error.what();
        // Searching backwards from position 0 can match only at the start, so this is a prefix
        // test. It stops before the source line number, which may change when Scanner.cpp is
        // edited.
        EXPECT_EQ(what.rfind("Scanner definition file: Unknown macro nope(updatemanager/src/scanner/Scanner.cpp:", 0), 0u)
            << what;
        EXPECT_EQ(what.back(), ')');
    }
    // The newline right after the macro name shows that the logged text leaves out the source
    // place that what() carries.
    EXPECT_EQ(log.Count("| error  | Scanner definition file: Unknown macro nope\n"), 1u);
    EXPECT_EQ(scanner.Products().size(), 1u);  // parsed before the raise, kept
}

TEST_F(ScannerTest, DuplicatesKeepBothRecordsAndShareOneFinderSet) {
    // The major version sits in the upper 16 bits, so 2u << 16 with a zero second number reads
    // back as 2.0.0.0.
    Korvane::Testing::WritePeFile(folder.File("second.exe"), (2u << 16), 0);
    ASSERT_TRUE(Load(R"({"scanner": [
        {"sku": "dup", "name": "First", "rules": [{"file": ")" + folder.File("missing.exe") + R"("}]},
        {"sku": "other", "name": "Other"},
        {"sku": "dup", "name": "Second", "rules": [{"file": ")" + folder.File("second.exe") + R"("}]}]})"));
    EXPECT_EQ(scanner.Products().size(), 3u);
    EXPECT_EQ(log.Count("| error  | Duplicate product in scanner file! sku: dup type: soft"), 1u);
    EXPECT_EQ(scanner.RuleCount({"dup", "soft"}), 2u);
    EXPECT_EQ(log.Count("| info   | 2 scan rules to find (dup,soft)"), 1u);
    // The first rule's file does not exist, so the search moves on to the rule added by the second
    // "dup" entry.
    EXPECT_EQ(scanner.SearchProduct({"dup", "soft"}).installed_version, "2.0.0.0");  // rules in file order
}

TEST_F(ScannerTest, FieldsMacrosAndPlaceholders) {
    WriteFile(folder.File("version.json"), R"({"version": "4.5"})");
    ASSERT_TRUE(Load(R"({"macros": {
        "base": {"name": "Macro name", "type": "soft", "get_resources": false,
                 "properties": {"vendor": "Acme", "edition": "std", "nested": {"a": "1"}},
                 "rules": [{"file": "/nowhere/<name>.exe"}],
                 "prefs_path": "<user>/prefs/<vendor>.json"}},
      "scanner": [
        {"macro": "base", "sku": "p1", "name": "Own name",
         "properties": {"edition": "pro", "extra.deep": "x"},
         "rules": [{"json": ")" + folder.File("<vendor>-<edition>.json") + R"("}, {"exe": "x"}, "plain", {}],
         "uninstaller": {"windows": "<pf64>/Acme/uninstall.exe;;<pf86>/<sku>/u.exe;", "linux": "/x"},
         "uninstaller_min_version": "<version>"},
        {"macro": "base", "sku": "p2", "uninstaller": ";;", "get_resources": "maybe"}]})"));
    // Written after the load, which works because rules open their files during the search. The
    // name comes from the macro's vendor "Acme" and the entry's own edition "pro".
    WriteFile(folder.File("Acme-pro.json"), R"({"version": "4.5"})");
    const ProductInfo p1 = scanner.SearchProduct({"p1", "soft"});
    EXPECT_EQ(p1.name, "Own name");
    EXPECT_FALSE(p1.get_resources);
    EXPECT_EQ(p1.properties.get<std::string>("vendor"), "Acme");     // merged from the macro
    EXPECT_EQ(p1.properties.get<std::string>("edition"), "pro");     // the entry's own wins
    EXPECT_EQ(p1.properties.get<std::string>("extra.deep"), "x");    // a dotted name is a path
    EXPECT_EQ(p1.properties.get<std::string>("nested.a"), "1");
    // The "windows" text is split at semicolons and empty pieces are dropped, which leaves two
    // paths. Both folder tokens become /opt here, and <sku> becomes p1.
    EXPECT_EQ(p1.uninstallers, (std::vector<std::string>{"/opt/Acme/uninstall.exe", "/opt/p1/u.exe"}));
    EXPECT_EQ(p1.uninstaller_min_version, "<version>");  // no such property: the token stays
    // Needs HOME to be set, since getenv returns null otherwise and a string cannot be built from
    // that.
    EXPECT_EQ(p1.prefs_path, std::string(std::getenv("HOME")) + "/prefs/Acme.json");
    EXPECT_EQ(p1.installed_version, "4.5");  // the entry's rules replace the macro's
    EXPECT_EQ(scanner.RuleCount({"p1", "soft"}), 1u);
    EXPECT_EQ(log.Count("| warning | Could not add Unknown Rule 'exe'"), 1u);

    const ProductInfo p2 = scanner.SearchProduct({"p2", "soft"});
    EXPECT_EQ(p2.name, "Macro name");
    EXPECT_FALSE(p2.get_resources);  // "maybe" is not a boolean: the macro's value counts
    // The text ";;" holds nothing but separators, so no path is left.
    EXPECT_TRUE(p2.uninstallers.empty());
    EXPECT_FALSE(p2.uninstaller_found);
    EXPECT_EQ(scanner.RuleCount({"p2", "soft"}), 1u);  // the macro's rules
    EXPECT_EQ(p2.installed_version, "not_installed");
    EXPECT_EQ(log.Count("Searching for p2, Found Macro name/not_installed"), 1u);
}

TEST_F(ScannerTest, RegkeyRulesNeedTwoOrThreeStrings) {
    ASSERT_TRUE(Load(R"({"scanner": [{"sku": "r", "name": "R", "rules_windows": [
        {"regkey": ["HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\Dir", "a.exe"]},
        {"regkey": ["HKEY_LOCAL_MACHINE\\SOFTWARE\\A\\Dir", "a.exe", "bin"]},
        {"regkey": ["only one"]},
        {"regkey": ["1", "2", "3", "4"]}]}]})"));
    // The lists of two and three strings become rules. Those with one and four are dropped with a
    // warning each, and the product itself stays.
    EXPECT_EQ(scanner.RuleCount({"r", "soft"}), 2u);
    EXPECT_EQ(log.Count("| warning | Missing a string in RegkeyVersionFinder definition in json 'regkey'"), 2u);
}

TEST_F(ScannerTest, PlatformRulesComeFirstAndEmptyPlatformSkipsThem) {
    Korvane::Testing::WritePeFile(folder.File("win.exe"), (3u << 16), 0);
    Korvane::Testing::WritePeFile(folder.File("any.exe"), (4u << 16), 0);
    const std::string json = R"({"scanner": [{"sku": "p", "name": "P",
        "rules": [{"file": ")" + folder.File("any.exe") + R"("}],
        "rules_windows": [{"file": ")" + folder.File("win.exe") + R"("}],
        "prefs_path": {"windows": "win-prefs", "other": "x"}}]})";
    ASSERT_TRUE(Load(json));
    EXPECT_EQ(scanner.SearchProduct({"p", "soft"}).installed_version, "3.0.0.0");
    EXPECT_EQ(scanner.SearchProduct({"p", "soft"}).prefs_path, "win-prefs");

    Scanner plain("");
    // Reads the file that Load left in the folder, so both scanners get the same text and differ
    // only in platform.
    ASSERT_TRUE(plain.LoadDefinition(folder.Path() / "definition.json"));
    EXPECT_EQ(plain.RuleCount({"p", "soft"}), 1u);
    EXPECT_EQ(plain.SearchProduct({"p", "soft"}).installed_version, "4.0.0.0");
}

}  // namespace
