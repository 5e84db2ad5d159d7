// The resources document: what the publisher writes reads back as what it wrote, the
// written text keeps its form (signatures cover its bytes), and what a reader requires.
#include "release/ReleaseDocument.h"

#include <boost/property_tree/json_parser.hpp>
#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace Korvane::UpdateManager;

ReleaseProduct Minimal(const std::string& sku) {
    ReleaseProduct product;
    product.product_sku = sku;
    product.permalink = "https://h/files/" + sku + "/Setup.exe";
    product.version = "1.0";
    // Gives the written product a links member. Without any page it would be written with an empty
    // resources_site_link, a form that the nameless product below covers.
    product.product_page = "https://h/";
    return product;
}

// A product with every member set, each to a value of its own.
ReleaseProduct Full() {
    ReleaseProduct product;
    product.product_sku = "app";
    product.product_id = "17";
    product.name = "App \xC3\xA9\"quoted\"";
    product.permalink = "https://h/files/soft/app/windows/2.0/Setup.exe";
    product.version = "2.0.1.7";
    // The largest unsigned 64-bit value, which would not survive a detour through a signed integer
    // or a double.
    product.size = 18446744073709551615u;
    product.checksum = "0123456789abcdef0123456789abcdef";
    product.sha256 = std::string(64, 'a');
    product.installer_kind = InstallerKind::Custom;
    // The quotes and the backslash need escaping in JSON, as do the line feed and tab in the
    // release notes below, and they must come back as the same bytes.
    product.silent_arguments = "/quiet /log \"C:\\x y\"";
    product.product_page = "https://h/page";
    product.faq_page = "https://h/faq";
    product.buy_page = "https://h/buy";
    product.product_resources = "https://h/res";
    product.release_notes_html = "<p>\xE2\x80\x9CNew\xE2\x80\x9D\n\ttab</p>";
    product.platform_min_version = "6.1";
    product.platform_max_version = "10.0.2";
    product.platform_display_version = "Windows 7+";
    // One component has a compressed file and a patch, one has no SHA-256 and no such files, and
    // one is blank throughout, which shows that empty texts are read back and not refused.
    product.components = {
        {"core", "https://h/c1.zip", 10, "c1", std::string(64, 'b'), "h1",
         ReleaseTransportFile{"https://h/c1.zip.zst", 4, std::string(64, '4'), ""},
         {{"https://h/c1.zip.from-1.0.patch", 2, std::string(64, '5'), std::string(64, '6')}}},
        {"zvk", "https://h/c2.zip", 0, "c2", "", "h2", {}, {}},  // read as written; the engine skips it
        {"", "", 0, "", "", "", {}, {}},
    };
    return product;
}

// A product that offers a candidate in rollout, two channels and revoked versions.
ReleaseProduct Offering() {
    ReleaseProduct product = Minimal("app");
    ReleaseCandidate candidate;
    candidate.permalink = "https://h/files/soft/app/windows/2.1/Setup.exe";
    candidate.version = "2.1";
    candidate.size = 7;
    candidate.sha256 = std::string(64, 'c');
    candidate.installer_kind = InstallerKind::Nsis;
    candidate.release_notes_html = "<p>2.1</p>";
    candidate.components = {{"core", "https://h/c.zip", 1, "m", std::string(64, 'd'), "m", {}, {}}};
    // The fourth value is the digest of the base file. A patch needs one, and a compressed file
    // leaves it empty because it is not applied to anything.
    candidate.compressed = ReleaseTransportFile{"https://h/files/soft/app/windows/2.1/Setup.exe.zst", 5,
                                                std::string(64, 'e'), ""};
    candidate.patches = {{"https://h/p1", 2, std::string(64, '1'), std::string(64, 'a')},
                         {"https://h/p2", 3, std::string(64, '2'), std::string(64, 'b')}};
    candidate.rollout = Rollout{"salt \"1\"", {{0, 100}, {24, 1000}, {120, 10000}}, true};
    // Copied in once it is complete; a change to the local candidate after this line would not
    // reach the product.
    product.candidate = candidate;
    ReleaseChannel beta;
    beta.name = "beta";
    beta.permalink = "https://h/beta/Setup.exe";
    beta.version = "3.0";
    ReleaseChannel custom = beta;
    custom.name = "ring \xC3\xA9";
    // The custom kind and the arguments have to be set together: a reader refuses this kind
    // without usable arguments, and refuses arguments given without it.
    custom.installer_kind = InstallerKind::Custom;
    custom.silent_arguments = "/q";
    product.channels = {beta, custom};
    product.revoked = {"1.9", "2.0.1"};
    product.report = ReleaseReport{"https://stats.example/r?from=updater", 250};
    return product;
}

// The product object that `json` writes, read (ReadReleaseProduct).
std::optional<ReleaseProduct> ReadProductText(const std::string& json, bool nameRequired, std::string& error) {
    // Boost's JSON reader keeps each value as text, so 250 and "250" reach ReadReleaseProduct
    // alike and the cases may use either form. Text that is not JSON throws here and does not fill
    // error, so the cases have to be well-formed.
    std::istringstream in(json);
    boost::property_tree::ptree object;
    boost::property_tree::read_json(in, object);
    return ReadReleaseProduct(object, nameRequired, error);
}

TEST(ReleaseDocumentTest, WrittenDocumentsReadBackWhole) {
    ReleaseProduct nameless = Minimal("b");
    nameless.name.reset();
    nameless.product_page.clear();  // neither page member: written as an empty site link
    ReleaseProduct emptyNotes = Minimal("c");
    // An empty name is not the same as no name: this product and the nameless one must each come
    // back as they were.
    emptyNotes.name = "";
    emptyNotes.release_notes_html = "";
    ReleaseProduct nsis = Minimal("d");
    nsis.installer_kind = InstallerKind::Nsis;
    ReleaseProduct msi = Minimal("e");
    msi.installer_kind = InstallerKind::Msi;
    ReleaseProduct sizeZero = Minimal("f");
    sizeZero.size = 0;
    sizeZero.components = {{"k", "https://h/k", 0, "m", "s", "h", {}, {}}};
    ReleaseProduct deltas = Minimal("g");
    deltas.patches = {{"https://h/p", 1, std::string(64, 'f'), std::string(64, '0')}};

    // The values of a document stand in the order type, platform, skus, products, expires, issued,
    // sequence, and shorter rows leave the last ones at their defaults. The sequence is tried with
    // 0 and with the largest unsigned 64-bit value.
    const struct {
        const char* name;
        ReleaseDocument document;
    } cases[] = {
        {"every member", {"soft", "windows", {"app"}, {Full()}, "2030-01-02T03:04:05Z"}},
        {"unbound, no products", {"", "", {}, {}, ""}},
        {"several SKUs and products", {"firmware", "mac", {"a", "b", "c"}, {Minimal("a"), nameless, emptyNotes}, ""}},
        {"installer kinds", {"soft", "windows", {"d", "e"}, {nsis, msi}, ""}},
        {"zero sizes", {"soft", "windows", {"f"}, {sizeZero}, ""}},
        {"a patch without a compressed file", {"soft", "windows", {"g"}, {deltas}, ""}},
        {"candidate, channels, revoked, issued and sequence",
         {"soft", "windows", {"app"}, {Offering()}, "2030-01-02T03:04:05Z", "2029-12-31T00:00:00Z", 18446744073709551615u}},
        {"sequence 0", {"soft", "windows", {}, {}, "", "", 0}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Writing takes two steps, document to tree and tree to text, while reading goes from text
        // to document in one call. The result is compared with the document the row began with, so
        // a member dropped on either side shows up.
        const std::string text = ReleaseDocumentText(ReleaseDocumentTree(c.document));
        std::string error;
        const std::optional<ReleaseDocument> read = ReadReleaseDocument(text, error);
        ASSERT_TRUE(read) << error << "\n" << text;
        EXPECT_TRUE(*read == c.document) << text;
        // Field by field too, so that a failure names the member.
        EXPECT_EQ(read->type, c.document.type);
        EXPECT_EQ(read->platform, c.document.platform);
        EXPECT_EQ(read->skus, c.document.skus);
        EXPECT_EQ(read->expires, c.document.expires);
        EXPECT_EQ(read->issued, c.document.issued);
        EXPECT_EQ(read->sequence, c.document.sequence);
        // The loop below counts the products read but also indexes the expected ones, so it would
        // run past their end if more were read than written.
        ASSERT_EQ(read->products.size(), c.document.products.size());
        for (std::size_t i = 0; i < read->products.size(); ++i) {
            const ReleaseProduct& got = read->products[i];
            const ReleaseProduct& want = c.document.products[i];
            EXPECT_EQ(got.product_sku, want.product_sku);
            EXPECT_EQ(got.product_id, want.product_id);
            EXPECT_EQ(got.name, want.name);
            EXPECT_EQ(got.permalink, want.permalink);
            EXPECT_EQ(got.version, want.version);
            EXPECT_EQ(got.size, want.size);
            EXPECT_EQ(got.checksum, want.checksum);
            EXPECT_EQ(got.sha256, want.sha256);
            EXPECT_EQ(got.installer_kind, want.installer_kind);
            EXPECT_EQ(got.silent_arguments, want.silent_arguments);
            EXPECT_EQ(got.product_page, want.product_page);
            EXPECT_EQ(got.faq_page, want.faq_page);
            EXPECT_EQ(got.buy_page, want.buy_page);
            EXPECT_EQ(got.product_resources, want.product_resources);
            EXPECT_EQ(got.release_notes_html, want.release_notes_html);
            EXPECT_EQ(got.platform_min_version, want.platform_min_version);
            EXPECT_EQ(got.platform_max_version, want.platform_max_version);
            EXPECT_EQ(got.platform_display_version, want.platform_display_version);
            ASSERT_EQ(got.components.size(), want.components.size());
            for (std::size_t j = 0; j < got.components.size(); ++j) {
                EXPECT_TRUE(got.components[j] == want.components[j]) << j;
            }
            EXPECT_EQ(got.candidate.has_value(), want.candidate.has_value());
            // The EXPECT above does not stop the test, so a candidate on one side only would
            // otherwise be dereferenced while empty.
            if (got.candidate && want.candidate) {
                // The cast limits the comparison to the ReleaseBuild part and leaves the rollout
                // to the next line, so a failure tells which half differs.
                EXPECT_TRUE(static_cast<const ReleaseBuild&>(*got.candidate) == *want.candidate);
                EXPECT_TRUE(got.candidate->rollout == want.candidate->rollout);
            }
            ASSERT_EQ(got.channels.size(), want.channels.size());
            for (std::size_t j = 0; j < got.channels.size(); ++j) {
                EXPECT_EQ(got.channels[j].name, want.channels[j].name);
                EXPECT_TRUE(got.channels[j] == want.channels[j]) << j;
            }
            EXPECT_EQ(got.revoked, want.revoked);
            EXPECT_TRUE(got.report == want.report);
            EXPECT_TRUE(got.compressed == want.compressed);
            EXPECT_TRUE(got.patches == want.patches);
        }
    }
}

// The form of a published document, member by member: signed bytes must not drift.
TEST(ReleaseDocumentTest, PublishedFormIsKept) {
    // Members left unset here, such as product_id, buy_page or the candidate, must leave no trace
    // in the text below, not even an empty member.
    ReleaseProduct product = Minimal("app");
    product.name = "App";
    product.size = 3;
    product.checksum = "md5";
    product.sha256 = "sha";
    product.release_notes_html = "<p>n</p>";
    product.platform_max_version = "10.0";
    product.components = {{"docs", "https://h/d.zip", 5, "dm", "ds", "dm", {}, {}}};
    ReleaseDocument document{"soft", "windows", {"app"}, {product}, ""};
    boost::property_tree::ptree tree = ReleaseDocumentTree(document);
    // The document's own expiry is empty, so the expires member at the end of the text comes from
    // this call on the finished tree.
    SetReleaseExpiry(tree, "2030-01-02T03:04:05Z");
    // The text is compared whole, so the indent of four spaces, sizes written as quoted text, each
    // slash written as \/ and the final line feed are all part of the form. Another way of writing
    // the tree would change the bytes even with the same content.
    EXPECT_EQ(ReleaseDocumentText(tree), R"({
    "type": "soft",
    "platform": "windows",
    "skus": [
        "app"
    ],
    "resources": [
        {
            "product_sku": "app",
            "name": "App",
            "permalink": "https:\/\/h\/files\/app\/Setup.exe",
            "version": "1.0",
            "size": "3",
            "checksum": "md5",
            "sha256": "sha",
            "links": {
                "product_page": {
                    "href": "https:\/\/h\/"
                }
            },
            "release_notes_html": "<p>n<\/p>",
            "platform_max_version": "10.0",
            "components": [
                {
                    "kind": "docs",
                    "permalink": "https:\/\/h\/d.zip",
                    "size": "5",
                    "checksum": "dm",
                    "sha256": "ds",
                    "hash": "dm"
                }
            ]
        }
    ],
    "expires": "2030-01-02T03:04:05Z"
}
)");

    // A custom installer names its kind and arguments after the digests.
    product.installer_kind = InstallerKind::Custom;
    product.silent_arguments = "/q";
    const std::string custom = ReleaseDocumentText(ReleaseDocumentTree({"soft", "windows", {"app"}, {product}, ""}));
    // Searches for a run of consecutive lines from sha256 to links, which fixes their order and
    // also shows that nothing else stands between them.
    EXPECT_NE(custom.find(R"("sha256": "sha",
            "installer_kind": "custom",
            "silent_arguments": "\/q",
            "links": {)"),
              std::string::npos)
        << custom;
}

// Binding a document read from disk to its folder replaces what it named.
TEST(ReleaseDocumentTest, BindingNamesTheTarget) {
    std::string error;
    // The document starts with another type, no platform and two SKUs, so the type has to be
    // replaced, the platform added and the list cut down to one SKU, not extended.
    const auto read = ReadReleaseDocument(R"({"type": "x", "skus": ["a", "b"], "resources": []})", error);
    ASSERT_TRUE(read) << error;
    boost::property_tree::ptree tree = ReleaseDocumentTree(*read);
    // The target takes the SKU second and the platform third, unlike a document, where the
    // platform comes before the SKUs.
    BindReleaseDocument(tree, ReleaseTarget{"soft", "app", "windows"});
    const auto bound = ReadReleaseDocument(ReleaseDocumentText(tree), error);
    ASSERT_TRUE(bound) << error;
    EXPECT_EQ(bound->type, "soft");
    EXPECT_EQ(bound->platform, "windows");
    EXPECT_EQ(bound->skus, std::vector<std::string>{"app"});
}

TEST(ReleaseDocumentTest, WhatAProductObjectRequires) {
    // Does not read by itself, because a product also needs a page link. The rows add
    // resources_site_link or links.product_page.href.
    const std::string base = R"("product_sku":"p","permalink":"u","version":"1")";
    // The candidate object is left open here, so each row that uses this text adds the remaining
    // members and the closing brace.
    const std::string candidate = base + R"(,"resources_site_link":"s","candidate":{"permalink":"c","version":"2")";
    // An empty product_page href counts as no link, so resources_site_link is then asked for. An
    // unreadable size is tolerated on the product but refused on a component. A rollout step is a
    // list of exactly two values with at most 10000 basis points, and the hours must strictly
    // increase, so [5,1],[5,2] fails; the first step need not be at hour 0. Unlike the report and
    // the transport files tested further down, a faulty candidate, channel or revoked list makes
    // the whole product fail to read.
    const struct {
        std::string members;
        bool nameRequired;
        std::string error;  // "" when the object reads
    } cases[] = {
        {base + R"(,"resources_site_link":"s")", false, ""},
        {base + R"(,"resources_site_link":"s")", true, "No such node (name)"},
        {base + R"(,"name":"n","links":{"product_page":{"href":"p"}})", true, ""},
        {base + R"(,"links":{"product_page":{"href":""}})", false, "No such node (resources_site_link)"},
        {R"("permalink":"u","version":"1","resources_site_link":"s")", false, "No such node (product_sku)"},
        {R"("product_sku":"p","version":"1","resources_site_link":"s")", false, "No such node (permalink)"},
        {R"("product_sku":"p","permalink":"u","resources_site_link":"s")", false, "No such node (version)"},
        {base + R"(,"resources_site_link":"s","size":"abc")", false, ""},
        {base + R"(,"resources_site_link":"s","installer_kind":"zip")", false, "unknown installer_kind"},
        {base + R"(,"resources_site_link":"s","installer_kind":"custom")", false, "unusable silent_arguments"},
        {base + R"(,"resources_site_link":"s","silent_arguments":"/S")", false, "silent_arguments given for"},
        {base + R"(,"resources_site_link":"s","components":[{"checksum":"c","kind":"k","hash":"h","size":"big","permalink":"l"}])",
         false, "conversion of data"},
        {base + R"(,"resources_site_link":"s","components":[{"checksum":"c","kind":"k","size":"1","permalink":"l"}])",
         false, "No such node (hash)"},
        // What a product offers besides its stable release.
        {candidate + R"(,"rollout":{"salt":"x","schedule":[[0,0],[1,10000]]}})", false, ""},
        {candidate + R"(,"rollout":{"salt":"x","schedule":[[5,100]],"halted":true}})", false, ""},
        {candidate + R"(})", false, "No such node (rollout)"},
        {candidate + R"(,"rollout":{"schedule":[[0,1]]}})", false, "No such node (salt)"},
        {candidate + R"(,"rollout":{"salt":"","schedule":[[0,1]]}})", false, "the rollout has no salt"},
        {candidate + R"(,"rollout":{"salt":"x"}})", false, "No such node (schedule)"},
        {candidate + R"(,"rollout":{"salt":"x","schedule":[]}})", false, "the rollout has no schedule"},
        {candidate + R"(,"rollout":{"salt":"x","schedule":"0:100"}})", false, "the rollout has no schedule"},
        {candidate + R"(,"rollout":{"salt":"x","schedule":[[0]]}})", false, "not [hours, basis points]"},
        {candidate + R"(,"rollout":{"salt":"x","schedule":[[0,1,2]]}})", false, "not [hours, basis points]"},
        {candidate + R"(,"rollout":{"salt":"x","schedule":[{"h":0,"b":1}]}})", false, "a rollout step is not"},
        {candidate + R"(,"rollout":{"salt":"x","schedule":[[0,10001]]}})", false, "exceeds 10000 basis points"},
        {candidate + R"(,"rollout":{"salt":"x","schedule":[[0,"many"]]}})", false, "conversion of data"},
        {candidate + R"(,"rollout":{"salt":"x","schedule":[[5,1],[5,2]]}})", false, "hours do not increase"},
        {candidate + R"(,"rollout":{"salt":"x","schedule":[[0,1]],"halted":"maybe"}})", false, "conversion of data"},
        {base + R"(,"resources_site_link":"s","candidate":{"version":"2","rollout":{}})", false,
         "No such node (permalink)"},
        {base + R"(,"resources_site_link":"s","channels":{"beta":{"permalink":"b","version":"3"}})", false, ""},
        {base + R"(,"resources_site_link":"s","channels":{"beta":{"permalink":"b"}})", false, "No such node (version)"},
        {base + R"(,"resources_site_link":"s","channels":[{"permalink":"b","version":"3"}])", false,
         "no name of its own"},
        {base + R"(,"resources_site_link":"s","channels":{"b":{"permalink":"b","version":"3"},"b":{"permalink":"c","version":"4"}})",
         false, "no name of its own"},
        {base + R"(,"resources_site_link":"s","channels":"beta")", false, "channels are not an object"},
        {base + R"(,"resources_site_link":"s","revoked":["1.0","0.9"])", false, ""},
        {base + R"(,"resources_site_link":"s","revoked":"1.0")", false, "revoked is not a list of texts"},
        {base + R"(,"resources_site_link":"s","revoked":[["1.0"]])", false, "revoked is not a list of texts"},
    };
    for (const auto& c : cases) {
        const std::string json = "{" + c.members + "}";
        std::string error;
        const std::optional<ReleaseProduct> product = ReadProductText(json, c.nameRequired, error);
        EXPECT_EQ(product.has_value(), c.error.empty()) << json;
        if (!c.error.empty()) {
            // Only a fragment is looked for, so the rest of the message is free to change. "No
            // such node" and "conversion of data" are wordings of Boost.PropertyTree's own
            // exceptions, so these rows depend on that library's text.
            EXPECT_NE(error.find(c.error), std::string::npos) << json << ": " << error;
        }
    }
}

// Outcome reports are no condition of the release either: a "report" that is not an
// http(s) URL with a sample of at most 10000 basis points is left out.
TEST(ReleaseDocumentTest, AReportMemberThatIsNotWholeIsLeftOut) {
    // Without a sample every install reports, which is 10000 basis points, but a sample that
    // cannot be used drops the whole report and does not fall back to that. A sample of 0 is kept
    // as a value. An @ is refused before the path and accepted in the query. In these raw strings
    // \n is a JSON escape, so the reader meets a real line feed, and the long URL exceeds the
    // limit by the ten characters of its prefix.
    const struct {
        const char* name;
        std::string report;
        std::optional<ReleaseReport> read;
    } cases[] = {
        {"url and sample", R"({"url":"https://h/r","sample":"250"})", ReleaseReport{"https://h/r", 250}},
        {"every install", R"({"url":"http://h/r?a=b"})", ReleaseReport{"http://h/r?a=b", 10000}},
        {"no install", R"({"url":"https://h/r","sample":0})", ReleaseReport{"https://h/r", 0}},
        {"an @ in the query", R"({"url":"https://h/r?to=a@b"})", ReleaseReport{"https://h/r?to=a@b", 10000}},
        {"user information", R"({"url":"https://user:secret@h/r"})", std::nullopt},
        {"no url", R"({"sample":"250"})", std::nullopt},
        {"another scheme", R"({"url":"file:///etc/passwd"})", std::nullopt},
        {"no scheme", R"({"url":"h/r"})", std::nullopt},
        {"a space", R"({"url":"https://h/r x"})", std::nullopt},
        {"a line break", R"({"url":"https://h/r\nx"})", std::nullopt},
        {"too long", R"({"url":"https://h/)" + std::string(kReleaseReportUrlLimit, 'r') + R"("})", std::nullopt},
        {"sample over everyone", R"({"url":"https://h/r","sample":10001})", std::nullopt},
        {"sample not a number", R"({"url":"https://h/r","sample":"half"})", std::nullopt},
        {"sample negative", R"({"url":"https://h/r","sample":-1})", std::nullopt},
        {"a text", R"("https://h/r")", std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // c.report goes in as raw JSON, so a row can supply an object or, like the last one, a
        // bare text.
        const std::string json =
            R"({"product_sku":"p","permalink":"u","version":"1","resources_site_link":"s","report":)" + c.report + "}";
        std::string error;
        const std::optional<ReleaseProduct> product = ReadProductText(json, false, error);
        ASSERT_TRUE(product) << error;
        EXPECT_TRUE(product->report == c.read) << json;
    }
}

// The compressed file and the patches are a way to fetch the installer or a component's
// file, never a condition of the release: an entry that is not whole is left out, the
// build stays. A component without a SHA-256 has none: what they make could not be
// checked.
TEST(ReleaseDocumentTest, TransportFilesThatAreNotWholeAreLeftOut) {
    const std::string sha = std::string(64, 'a');
    // Has no braces of its own, so that a row can wrap it as it is for a compressed file or append
    // base_sha256 for a patch.
    const std::string whole = R"("permalink":"p","size":"9","sha256":")" + sha + R"(")";
    // The members of each row are tried in a product and then in a component. patches is the
    // number kept: where one of two has the base digest x, the other still counts, so a bad entry
    // does not take its neighbours with it. Digests need 64 hexadecimal digits, in upper case too,
    // and patches must be a list: the same whole entry inside an object is not read.
    const struct {
        const char* name;
        std::string members;
        bool compressed;
        std::size_t patches;
    } cases[] = {
        {"whole", R"("compressed":{)" + whole + R"(},"patches":[{)" + whole + R"(,"base_sha256":")" +
                      std::string(64, 'B') + R"("}])",
         true, 1},
        {"no permalink", R"("compressed":{"size":"9","sha256":")" + sha + R"("})", false, 0},
        {"size 0", R"("compressed":{"permalink":"p","size":"0","sha256":")" + sha + R"("})", false, 0},
        {"size not a number", R"("compressed":{"permalink":"p","size":"big","sha256":")" + sha + R"("})", false, 0},
        {"short digest", R"("compressed":{"permalink":"p","size":"9","sha256":"abc"})", false, 0},
        {"digest not hexadecimal", R"("compressed":{"permalink":"p","size":"9","sha256":")" + std::string(64, 'g') +
                                       R"("})",
         false, 0},
        {"compressed not an object", R"("compressed":"p")", false, 0},
        {"patch without its base", R"("patches":[{)" + whole + R"(}])", false, 0},
        {"one of two patches whole", R"("patches":[{)" + whole + R"(,"base_sha256":"x"},{)" + whole +
                                         R"(,"base_sha256":")" + sha + R"("}])",
         false, 1},
        {"patches an object", R"("patches":{"a":{)" + whole + R"(,"base_sha256":")" + sha + R"("}})", false, 0},
        {"patches a text", R"("patches":"p")", false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string json = R"({"product_sku":"p","permalink":"u","version":"1","resources_site_link":"s",)" +
                                 c.members + "}";
        std::string error;
        const std::optional<ReleaseProduct> product = ReadProductText(json, false, error);
        ASSERT_TRUE(product) << error;
        EXPECT_EQ(product->compressed.has_value(), c.compressed);
        EXPECT_EQ(product->patches.size(), c.patches);

        // The digest text brings its own comma, so the JSON stays well-formed without it. The
        // second element is spelled std::string() because the loop's list needs one element type,
        // and a bare "" would not compile beside a std::string.
        for (const std::string& digest : {R"("sha256":")" + sha + R"(",)", std::string()}) {
            const std::string component = R"({"product_sku":"p","permalink":"u","version":"1",)"
                                          R"("resources_site_link":"s","components":[{"kind":"k","permalink":"c",)"
                                          R"("size":"9","checksum":"m",)" +
                                          digest + c.members + R"(,"hash":"h"}]})";
            const std::optional<ReleaseProduct> withComponent = ReadProductText(component, false, error);
            ASSERT_TRUE(withComponent) << error;
            ASSERT_EQ(withComponent->components.size(), 1u);
            // Both expectations depend on the digest: the first row gives a compressed file and
            // one patch with it, and neither without it, although the component itself still
            // reads.
            EXPECT_EQ(withComponent->components[0].compressed.has_value(), c.compressed && !digest.empty());
            EXPECT_EQ(withComponent->components[0].patches.size(), digest.empty() ? 0 : c.patches);
        }
    }

    // Patches past the limit are not read.
    std::string many = R"({"product_sku":"p","permalink":"u","version":"1","resources_site_link":"s","patches":[)";
    // All of these patches are whole, so the five that go can only go for their number. The list
    // and the object stay open here and are closed by the "]}" added in the call below.
    for (std::size_t i = 0; i < kReleasePatchLimit + 5; ++i) {
        many += std::string(i == 0 ? "" : ",") + "{" + whole + R"(,"base_sha256":")" + sha + R"("})";
    }
    std::string error;
    const std::optional<ReleaseProduct> product = ReadProductText(many + "]}", false, error);
    // Going over the limit is not an error, so the product must read with the patches cut short.
    ASSERT_TRUE(product) << error;
    EXPECT_EQ(product->patches.size(), kReleasePatchLimit);
}

TEST(ReleaseDocumentTest, DocumentsThatDoNotRead) {
    // The 100 nested lists are balanced, so their depth is all there is to refuse. One product
    // without a permalink fails the whole document. A sequence given as an object fails in the
    // same way as "-": in Boost's tree a node with children carries an empty text of its own, and
    // that does not convert to a number.
    const std::pair<std::string, std::string> cases[] = {
        {"{", "expected key string"},
        {std::string(100, '[') + std::string(100, ']'), "nesting deeper than 64 levels"},
        {R"({"resources": [{"product_sku": "a"}]})", "No such node (permalink)"},
        {R"({"issued": "yesterday", "resources": []})", "issued is not a UTC time"},
        {R"({"sequence": "-", "resources": []})", "conversion of data"},
        {R"({"sequence": {"n": 1}, "resources": []})", "conversion of data"},
    };
    for (const auto& [text, reason] : cases) {
        // Declared anew for each text, so a reason left by an earlier one cannot satisfy the
        // search below.
        std::string error;
        EXPECT_FALSE(ReadReleaseDocument(text, error)) << text;
        EXPECT_NE(error.find(reason), std::string::npos) << text << ": " << error;
    }
}

}  // namespace
