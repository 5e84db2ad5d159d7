#include "core/ProductDescription.h"
#include "core/ReleaseNotesPage.h"

#include "LogRecorder.h"
#include "TempFolder.h"
#include "platform/OsVersion.h"

#include <boost/property_tree/json_parser.hpp>
#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace Korvane::UpdateManager;
using boost::property_tree::ptree;

ptree Json(const std::string& text) {
    std::istringstream in(text);
    ptree tree;
    boost::property_tree::read_json(in, tree);
    return tree;
}

// A description for ("prod", "soft"), every log line recorded, and a folder for release
// notes pages.
class ProductDescriptionTest : public ::testing::Test {
protected:
    void SetUp() override {
        description.key = {"prod", "soft"};
    }
    void TearDown() override {
        Korvane::Platform::SetReportedWindowsVersion(Korvane::Platform::kPosixReportedWindowsVersion);
    }
    Korvane::Testing::LogRecorder log;
    Korvane::Testing::TempFolder folder;
    const std::string notes = folder.Path().string();
    ProductDescription description;
};

constexpr const char* kFull = R"({
  "product_sku": "prod", "product_id": "17", "name": "Product", "permalink": "https://h/f/Setup.exe",
  "version": "2.1.0.5", "size": "123456", "checksum": "0123456789abcdef0123456789abcdef",
  "links": {"product_page": {"href": "https://h/p"}, "faq_page": {"href": "https://h/faq"},
            "buy": {"href": "https://h/buy"}, "product_resources": {"href": "https://h/res"}},
  "platform_min_version": "6.1", "platform_max_version": "10.0", "platform_display_version": "Windows 7+",
  "components": [
    {"checksum": "c1", "kind": "core", "hash": "h1", "size": "10", "permalink": "https://h/c1.zip"},
    {"checksum": "c2", "kind": "zvk", "hash": "h2", "size": "20", "permalink": "https://h/c2.zip"},
    {"checksum": "c3", "kind": "docs", "hash": "", "size": "30", "permalink": "https://h/c3.zip"},
    {"checksum": "c4", "kind": "extras", "hash": "h4", "size": "40", "permalink": "https://h/c4.exe"}
  ]})";

TEST_F(ProductDescriptionTest, CopiesEveryMemberAndKeepsValidComponentsInOrder) {
    ASSERT_TRUE(description.AddResourceServerInfo(Json(kFull), notes));
    EXPECT_EQ(description.name, "Product");
    EXPECT_EQ(description.permalink, "https://h/f/Setup.exe");
    EXPECT_EQ(description.latest_version, "2.1.0.5");
    EXPECT_EQ(description.size, 123456u);
    EXPECT_EQ(description.checksum, "0123456789abcdef0123456789abcdef");
    EXPECT_EQ(description.product_page, "https://h/p");
    EXPECT_EQ(description.faq_page, "https://h/faq");
    EXPECT_EQ(description.buy_page, "https://h/buy");
    EXPECT_EQ(description.product_resources, "https://h/res");
    EXPECT_EQ(description.platform_min_version, "6.1");
    EXPECT_EQ(description.platform_max_version, "10.0");
    EXPECT_EQ(description.platform_display_version, "Windows 7+");
    EXPECT_FALSE(description.only_64bit);
    EXPECT_EQ(description.release_notes_url, "");
    ASSERT_EQ(description.components.size(), 2u);
    EXPECT_EQ(description.components[0].kind, "core");
    EXPECT_EQ(description.components[0].size, 10u);
    EXPECT_EQ(description.components[1].kind, "extras");
    EXPECT_EQ(description.components[1].permalink, "https://h/c4.exe");
    EXPECT_TRUE(log.Lines().empty());
}

TEST_F(ProductDescriptionTest, MatchingAndRequiredMembers) {
    struct Case {
        std::string json;
        std::string name;    // the product's name before the call
        bool accepted;
        bool parseError;
    };
    const Case cases[] = {
        {R"({"product_sku":"other","product_id":"prod","name":"N","permalink":"u","version":"1.0","resources_site_link":"s"})", "", true, false},
        {R"({"product_sku":"other","product_id":"x","name":"N","permalink":"u","version":"1.0","resources_site_link":"s"})", "", false, false},
        {R"({"product_id":"prod","name":"N","permalink":"u","version":"1.0","resources_site_link":"s"})", "", false, true},
        {R"({"product_sku":"prod","permalink":"u","version":"1.0","resources_site_link":"s"})", "", false, true},
        {R"({"product_sku":"prod","permalink":"u","version":"1.0","resources_site_link":"s"})", "Kept", true, false},
        {R"({"product_sku":"prod","name":"N","version":"1.0","resources_site_link":"s"})", "", false, true},
        {R"({"product_sku":"prod","name":"N","permalink":"u","resources_site_link":"s"})", "", false, true},
        {R"({"product_sku":"prod","name":"N","permalink":"u","version":"1.0"})", "", false, true},
        {R"({"product_sku":"prod","name":"N","permalink":"u","version":"1.0","links":{"product_page":{"href":""}}})", "", false, true},
        {R"({"product_sku":"prod","name":"N","permalink":"u","version":"1.0","links":{"product_page":{"href":"p"}}})", "", true, false},
        {R"({"product_sku":"prod","name":"N","permalink":"u","version":"1.0","resources_site_link":"s","size":"abc"})", "", true, false},
        {R"({"product_sku":"prod","name":"N","permalink":"u","version":"1.0","resources_site_link":"s","components":[{"checksum":"c","kind":"k","hash":"h","size":"big","permalink":"p"}]})", "", false, true},
        {R"({"product_sku":"prod","name":"N","permalink":"u","version":"1.0","resources_site_link":"s","components":[{"checksum":"c","kind":"k","size":"1","permalink":"p"}]})", "", false, true},
    };
    for (const Case& c : cases) {
        log.Clear();
        ProductDescription fresh;
        fresh.key = {"prod", "soft"};
        fresh.name = c.name;
        EXPECT_EQ(fresh.AddResourceServerInfo(Json(c.json), notes), c.accepted) << c.json;
        ASSERT_EQ(log.Lines().size(), c.parseError ? 1u : 0u) << c.json;
        if (c.parseError) {
            EXPECT_NE(log.Lines()[0].find("| error  | Korvane::UpdateManager::ProductDescription::AddResourceServerInfoParse error: "),
                      std::string::npos) << log.Lines()[0];
        }
        if (c.accepted) {
            EXPECT_EQ(fresh.name, c.name.empty() ? "N" : c.name);
            EXPECT_EQ(fresh.size, 0u);
        } else {
            EXPECT_EQ(fresh.latest_version, "") << c.json;  // nothing stored
            EXPECT_EQ(fresh.permalink, "") << c.json;
        }
    }
}

// How the installer runs comes from "installer_kind" (Inno when absent) and, for a
// custom kind only, "silent_arguments"; anything else makes the description unusable,
// and the kind read before stays.
TEST_F(ProductDescriptionTest, InstallerKindAndSilentArguments) {
    const std::string base = R"("product_sku":"prod","name":"N","permalink":"u","version":"1.0","resources_site_link":"s")";
    const struct {
        std::string members;  // added to a usable description
        bool accepted;
        InstallerKind kind;   // read, or kept from the Nsis description before
        std::string arguments;
    } cases[] = {
        {"", true, InstallerKind::Inno, ""},
        {R"("installer_kind":"inno")", true, InstallerKind::Inno, ""},
        {R"("installer_kind":"nsis")", true, InstallerKind::Nsis, ""},
        {R"("installer_kind":"msi")", true, InstallerKind::Msi, ""},
        {R"("installer_kind":"custom","silent_arguments":"/quiet /dir=\"C:\\My App\"")", true, InstallerKind::Custom,
         "/quiet /dir=\"C:\\My App\""},
        {R"("installer_kind":"wix")", false, InstallerKind::Nsis, ""},
        {R"("installer_kind":"MSI")", false, InstallerKind::Nsis, ""},
        {R"("installer_kind":"")", false, InstallerKind::Nsis, ""},
        {R"("installer_kind":"custom")", false, InstallerKind::Nsis, ""},
        {R"("installer_kind":"custom","silent_arguments":"")", false, InstallerKind::Nsis, ""},
        {R"("installer_kind":"custom","silent_arguments":"/q\n/x")", false, InstallerKind::Nsis, ""},
        {R"("installer_kind":"custom","silent_arguments":"/q\u0085")", false, InstallerKind::Nsis, ""},
        {R"("installer_kind":"custom","silent_arguments":")" + std::string(1025, 'a') + "\"", false,
         InstallerKind::Nsis, ""},
        {R"("installer_kind":"custom","silent_arguments":")" + std::string(1024, 'a') + "\"", true,
         InstallerKind::Custom, std::string(1024, 'a')},
        {R"("silent_arguments":"/S")", false, InstallerKind::Nsis, ""},
        {R"("installer_kind":"msi","silent_arguments":"/S")", false, InstallerKind::Nsis, ""},
    };
    for (const auto& c : cases) {
        const std::string json = "{" + base + (c.members.empty() ? "" : "," + c.members) + "}";
        ProductDescription fresh;
        fresh.key = {"prod", "soft"};
        fresh.installer_kind = InstallerKind::Nsis;
        log.Clear();
        EXPECT_EQ(fresh.AddResourceServerInfo(Json(json), notes), c.accepted) << json;
        EXPECT_EQ(fresh.installer_kind, c.kind) << json;
        EXPECT_EQ(fresh.silent_arguments, c.arguments) << json;
        ASSERT_EQ(log.Lines().size(), c.accepted ? 0u : 1u) << json;
        if (!c.accepted) {
            EXPECT_NE(log.Lines()[0].find("Parse error: "), std::string::npos) << log.Lines()[0];
        }
    }
}

// A description the server spoils halfway (a component without "size") changes
// nothing: the one read before stays whole, components included.
TEST_F(ProductDescriptionTest, AFailedReadLeavesTheEarlierDescriptionIntact) {
    ASSERT_TRUE(description.AddResourceServerInfo(Json(kFull), notes));
    const ProductDescription before = description;
    log.Clear();
    EXPECT_FALSE(description.AddResourceServerInfo(Json(R"({
      "product_sku": "prod", "name": "Product", "permalink": "https://h/f/Setup-3.exe", "version": "3.0",
      "size": "7", "checksum": "ffffffffffffffffffffffffffffffff", "resources_site_link": "s",
      "release_notes_html": "<p>3.0</p>", "platform_min_version": "11.0",
      "components": [
        {"checksum": "d1", "kind": "core", "hash": "k1", "size": "1", "permalink": "https://h/d1.zip"},
        {"checksum": "d2", "kind": "docs", "hash": "k2", "permalink": "https://h/d2.zip"}
      ]})"), notes));
    EXPECT_EQ(log.Lines().size(), 1u);
    EXPECT_EQ(description.latest_version, "2.1.0.5");
    EXPECT_EQ(description.permalink, before.permalink);
    EXPECT_EQ(description.size, before.size);
    EXPECT_EQ(description.checksum, before.checksum);
    EXPECT_EQ(description.platform_min_version, before.platform_min_version);
    EXPECT_EQ(description.release_notes_url, before.release_notes_url);
    ASSERT_EQ(description.components.size(), 2u);
    EXPECT_EQ(description.components[0].permalink, "https://h/c1.zip");
    EXPECT_EQ(description.components[1].permalink, "https://h/c4.exe");
}

TEST_F(ProductDescriptionTest, SixtyFourBitRules) {
    struct Case {
        std::string property64, first64, version, display, expectedDisplay;
        bool only64;
    };
    const Case cases[] = {
        {"true", "", "1.0", "Windows 10", "Windows 10 64 bit", true},
        {"1", "", "1.0", "Windows 10 64-bit", "Windows 10 64-bit", true},
        {"false", "", "1.0", "Windows 10", "Windows 10", false},
        {"", "2.0", "2.0.0.1", "", " 64 bit", true},
        {"", "2.0", "2.0", "W", "W 64 bit", true},
        {"", "2.0", "1.9", "W", "W", false},
    };
    for (const Case& c : cases) {
        ProductDescription fresh;
        fresh.key = {"prod", "soft"};
        if (!c.property64.empty()) {
            fresh.properties.put("64bit_only", c.property64);
        }
        if (!c.first64.empty()) {
            fresh.properties.put("first_64bit_only", c.first64);
        }
        ptree object = Json(R"({"product_sku":"prod","name":"N","permalink":"u","resources_site_link":"s"})");
        object.put("version", c.version);
        object.put("platform_display_version", c.display);
        ASSERT_TRUE(fresh.AddResourceServerInfo(object, notes));
        EXPECT_EQ(fresh.only_64bit, c.only64) << c.property64 << "/" << c.first64 << "/" << c.version;
        EXPECT_EQ(fresh.platform_display_version, c.expectedDisplay);
        EXPECT_EQ(fresh.IsSupportedPlatform(), true);  // this machine is 64-bit, running Windows 10 as reported
    }
}

TEST_F(ProductDescriptionTest, PlatformLimitsAreInclusiveDownToTheServicePack) {
    struct Case {
        std::string min, max;
        Korvane::Platform::WindowsVersion running;
        bool supported;
    };
    const Case cases[] = {
        {"", "", {6, 1, 0}, true},
        {"", "6.1", {6, 1, 0}, true},
        {"", "6.1", {6, 1, 1}, true},
        {"", "6.1", {6, 2, 0}, false},
        {"", "6.1.0", {6, 1, 0}, true},
        {"", "6.1.0", {6, 1, 1}, false},
        {"", "6", {6, 9, 9}, true},
        {"", "6", {7, 0, 0}, false},
        {"6.1", "", {6, 1, 0}, true},
        {"6.1", "", {6, 0, 5}, false},
        {"6.1.1", "", {6, 1, 0}, false},
        {"6.1.1", "", {6, 1, 1}, true},
        {"6.1", "10.0", {10, 0, 0}, true},
        {"6.1", "10.0", {6, 0, 0}, false},
        {"65542.1", "", {6, 1, 0}, true},           // kept to its low 16 bits: 6.1
        {"4294967296.0", "", {10, 0, 0}, false},    // too large for 32 bits
        {"", "4294967296", {6, 1, 0}, false},
        {"6.x", "", {10, 0, 0}, false},
        {"", "ten", {6, 1, 0}, false},
    };
    for (const Case& c : cases) {
        Korvane::Platform::SetReportedWindowsVersion(c.running);
        ProductDescription fresh;
        fresh.platform_min_version = c.min;
        fresh.platform_max_version = c.max;
        EXPECT_EQ(fresh.IsSupportedPlatform(), c.supported)
            << "min " << c.min << " max " << c.max << " running " << c.running.major << "." << c.running.minor
            << " sp" << c.running.servicePackMajor;
    }
}

TEST_F(ProductDescriptionTest, ReleaseNotesPageIsWrittenUnderTheGivenFolder) {
    ptree object = Json(kFull);
    object.put("release_notes_html", "<p>\xE2\x80\x9C" "New\xE2\x80\x9D \xE2\x80\x98" "fast\xE2\x80\x99 caf\xC3\xA9</p>");
    ASSERT_TRUE(description.AddResourceServerInfo(object, notes));
    const boost::filesystem::path page = folder.Path() / "temp" / "soft_prod.html";
    EXPECT_EQ(description.release_notes_url, "file://" + page.string());
    const std::string content = Korvane::Testing::ReadFile(page.string());
    EXPECT_EQ(content.substr(0, 24), "<style type=\"text/css\"> ");
    EXPECT_NE(content.find("p{font-size:18px;}\n</style>\n\n<p>\"New\" 'fast' caf\xC3\xA9</p>"), std::string::npos) << content;

    // Invalid UTF-8 writes no page; an empty fragment writes nothing either.
    object.put("release_notes_html", "bad \xC3 text");
    ASSERT_TRUE(description.AddResourceServerInfo(object, notes));
    EXPECT_EQ(description.release_notes_url, "");
    object.put("release_notes_html", "");
    ASSERT_TRUE(description.AddResourceServerInfo(object, notes));
    EXPECT_EQ(description.release_notes_url, "");

    // Without a folder there is no page, and one line says so.
    object.put("release_notes_html", "<p>x</p>");
    log.Clear();
    ASSERT_TRUE(description.AddResourceServerInfo(object, ""));
    EXPECT_EQ(description.release_notes_url, "");
    ASSERT_EQ(log.Lines().size(), 1u);
    EXPECT_NE(log.Lines()[0].find("| error  | Resources Folder not yet defined"), std::string::npos) << log.Lines()[0];
}

TEST_F(ProductDescriptionTest, ReleaseNotesPageNameCannotLeaveItsFolder) {
    description.key = {"../../evil", "soft"};
    ptree object = Json(kFull);
    object.put("product_sku", "../../evil");
    object.put("release_notes_html", "<p>x</p>");
    ASSERT_TRUE(description.AddResourceServerInfo(object, notes));
    EXPECT_EQ(description.release_notes_url, "file://" + (folder.Path() / "temp" / "soft_.._.._evil.html").string());
}

}  // namespace
