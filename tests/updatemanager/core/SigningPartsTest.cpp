// The parts of signed releases that the engine keeps: the checks of a document's
// expiry, names and digests, and the rollback state file.
#include "Files.h"
#include "LogRecorder.h"
#include "TempFolder.h"
#include "core/ReleaseChecks.h"
#include "core/RollbackState.h"

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <sstream>

namespace Korvane::Testing {
namespace {

namespace fs = boost::filesystem;
using namespace UpdateManager;

TEST(ReleaseChecksTest, ExpiryIsATopLevelTimeInTheFuture) {
    const std::time_t now = 1799884800;  // 2027-01-14T00:00:00Z
    const std::pair<std::string, std::string> cases[] = {
        {R"({"expires": "2027-01-14T00:00:01Z"})", ""},
        {R"({"expires": "2027-01-14T00:00:00Z"})", "expired at 2027-01-14T00:00:00Z"},
        {R"({"expires": "2026-12-31T23:59:59Z"})", "expired at 2026-12-31T23:59:59Z"},
        {R"({"expires": "soon"})", "no expiry date"},
        {R"({"expires": {"at": "2030-01-01T00:00:00Z"}})", "no expiry date"},
        {R"({"resources": [{"expires": "2030-01-01T00:00:00Z"}]})", "no expiry date"},
    };
    for (const auto& [json, reason] : cases) {
        std::istringstream in(json);
        boost::property_tree::ptree document;
        boost::property_tree::read_json(in, document);
        EXPECT_EQ(ExpiryRefusal(document, now), reason) << json;
    }
}

boost::property_tree::ptree JsonTree(const std::string& json) {
    std::istringstream in(json);
    boost::property_tree::ptree tree;
    boost::property_tree::read_json(in, tree);
    return tree;
}

// Asked: type soft, platform windows, SKUs app and tool, no channel.
TEST(ReleaseChecksTest, DocumentsNameWhatWasAskedFor) {
    const AskedRelease asked{"soft", "windows", {"app", "tool"}};
    const std::string bound = R"("type": "soft", "platform": "windows", "skus": ["tool", "x", "app"])";
    const struct {
        std::string members;  // top-level members beside "resources"
        std::string keyed;    // the reason with `required`
        std::string unkeyed;  // the reason without
    } cases[] = {
        {bound, "", ""},
        {R"("type": "beta", "platform": "windows", "skus": ["app", "tool"])", "the document is for type beta, not soft",
         "the document is for type beta, not soft"},
        {R"("type": "soft", "platform": "mac", "skus": ["app", "tool"])", "the document is for platform mac, not windows",
         "the document is for platform mac, not windows"},
        {R"("type": "soft", "platform": "Windows", "skus": ["app", "tool"])",
         "the document is for platform Windows, not windows", "the document is for platform Windows, not windows"},
        {R"("type": "soft", "platform": "windows", "skus": ["app"])", "the document is not for SKU tool",
         "the document is not for SKU tool"},
        {R"("type": "soft", "platform": "windows", "skus": [])", "the document is not for SKU app",
         "the document is not for SKU app"},
        {R"("type": "soft", "platform": "windows", "skus": "app")", "the document's skus are not a list of texts",
         "the document's skus are not a list of texts"},
        {R"("type": "soft", "platform": "windows", "skus": [["app", "tool"]])",
         "the document's skus are not a list of texts", "the document's skus are not a list of texts"},
        {R"("type": {"name": "soft"}, "platform": "windows", "skus": ["app", "tool"])",
         "the document's type is not one text", "the document's type is not one text"},
        {R"("type": "soft", "type": "beta", "platform": "windows", "skus": ["app", "tool"])",
         "the document's type is not one text", "the document's type is not one text"},
        {bound + R"(, "channel": "beta")", "the document is for channel beta, while none was asked for",
         "the document is for channel beta, while none was asked for"},
        {bound + R"(, "channel": "")", "the document is for channel , while none was asked for",
         "the document is for channel , while none was asked for"},
        {R"("type": "soft\u001b[2J\nforged", "platform": "windows", "skus": ["app", "tool"])",
         "the document is for type soft\\x1b[2J\\nforged, not soft", "the document is for type soft\\x1b[2J\\nforged, not soft"},
        // Missing members bind nothing: refused only where documents must be bound.
        {"", "the document names no type", ""},
        {R"("type": "soft", "skus": ["app", "tool"])", "the document names no platform", ""},
        {R"("type": "soft", "platform": "windows")", "the document names no skus", ""},
        {R"("platform": "mac")", "the document names no type", "the document is for platform mac, not windows"},
    };
    for (const auto& c : cases) {
        const std::string json = "{" + c.members + (c.members.empty() ? "" : ", ") + R"("resources": []})";
        const boost::property_tree::ptree document = JsonTree(json);
        EXPECT_EQ(BindingRefusal(document, asked, true), c.keyed) << json;
        EXPECT_EQ(BindingRefusal(document, asked, false), c.unkeyed) << json;
    }
    const boost::property_tree::ptree channel = JsonTree("{" + bound + R"(, "channel": "beta"})");
    EXPECT_EQ(BindingRefusal(channel, AskedRelease{"soft", "windows", {"app"}, "beta"}, true), "");
    EXPECT_EQ(BindingRefusal(channel, AskedRelease{"soft", "windows", {"app"}, "stable"}, true),
              "the document is for channel beta, not stable");
}

class RollbackStateTest : public ::testing::Test {
protected:
    std::string StateFile() const {
        return RollbackState(folder.Path().string(), server, keys).Path();
    }

    TempFolder folder;
    const std::string server = "http://127.0.0.1:8080";
    const std::string keys = RollbackState::KeysDigest({"first", "second"});
    LogRecorder log;
};

TEST_F(RollbackStateTest, HighestAcceptedVersionOutlivesTheProgramPerServer) {
    RollbackState state(folder.Path().string(), server, keys);
    EXPECT_FALSE(state.Damaged());
    EXPECT_EQ(state.Accepted("soft", "app"), "");
    state.Accept("soft", "app", "2.0");
    state.Accept("soft", "app", "1.9");
    state.Accept("soft", "app.pro", "1.10");
    state.Accept("soft", "app.pro", "1.9");
    state.Accept("soft", "app.old", "3.0");
    state.Accept("soft", "app.old", "2.9", true);  // an install that replaced a revoked version
    state.AcceptDocument("http://user:secret@127.0.0.1:8080/api/a", {7, "d7"});
    state.AcceptDocument("http://127.0.0.1:8080/api/b", {0, "d0"});
    ASSERT_TRUE(state.Save());
    EXPECT_EQ(ReadFile(state.Path()).find("secret"), std::string::npos);  // addresses are kept as digests

    const RollbackState again(folder.Path().string(), server, keys);
    EXPECT_FALSE(again.Damaged());
    EXPECT_EQ(again.Accepted("soft", "app"), "2.0");
    EXPECT_EQ(again.Accepted("soft", "app.pro"), "1.10");
    EXPECT_EQ(again.Accepted("soft", "app.old"), "2.9");
    EXPECT_EQ(again.Accepted("other", "app"), "");
    const auto a = again.AcceptedDocument("http://user:secret@127.0.0.1:8080/api/a");
    ASSERT_TRUE(a);
    EXPECT_EQ(a->sequence, 7u);
    EXPECT_EQ(a->sha256, "d7");
    ASSERT_TRUE(again.AcceptedDocument("http://127.0.0.1:8080/api/b"));
    EXPECT_FALSE(again.AcceptedDocument("http://127.0.0.1:8080/api/c"));
    const RollbackState otherServer(folder.Path().string(), "https://127.0.0.1:8080", keys);
    EXPECT_NE(otherServer.Path(), again.Path());
    EXPECT_EQ(otherServer.Accepted("soft", "app"), "");
    // Written by rename: nothing else is left in the folder.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

// A client built with other trusted keys starts afresh from what the old keys let in,
// with one line; a state kept before keys were recorded takes the present ones.
TEST_F(RollbackStateTest, OtherTrustedKeysResetVersionsAndSequences) {
    const std::string path = StateFile();
    RollbackState state(folder.Path().string(), server, keys);
    state.Accept("soft", "app", "9.0");
    state.AcceptDocument("http://127.0.0.1:8080/api/a", {7, "d7"});
    ASSERT_TRUE(state.Save());

    const RollbackState reordered(folder.Path().string(), server, RollbackState::KeysDigest({"second", "first"}));
    EXPECT_EQ(reordered.Accepted("soft", "app"), "9.0");
    EXPECT_EQ(log.Count("The trusted keys differ"), 0u);

    RollbackState newKeys(folder.Path().string(), server, RollbackState::KeysDigest({"third"}));
    EXPECT_FALSE(newKeys.Damaged());
    EXPECT_EQ(newKeys.Accepted("soft", "app"), "");
    EXPECT_FALSE(newKeys.AcceptedDocument("http://127.0.0.1:8080/api/a"));
    EXPECT_EQ(log.Count("The trusted keys differ from those the versions and sequences in " + newKeys.Path() +
                        " were accepted under: they are reset"),
              1u);
    ASSERT_TRUE(newKeys.Save());
    EXPECT_EQ(RollbackState(folder.Path().string(), server, keys).Accepted("soft", "app"), "");
    EXPECT_EQ(log.Count("The trusted keys differ"), 2u);  // the old keys' state is gone too

    WriteFile(path, R"({"server": "http://127.0.0.1:8080", "accepted": [{"type": "soft", "sku": "app", "version": "2.0"}]})");
    EXPECT_EQ(RollbackState(folder.Path().string(), server, keys).Accepted("soft", "app"), "2.0");
    EXPECT_EQ(log.Count("The trusted keys differ"), 2u);
}

TEST_F(RollbackStateTest, PresentStateThatCannotBeReadIsDamaged) {
    const std::string good = R"({"server": "http://127.0.0.1:8080", "accepted": [{"type": "soft", "sku": "app", "version": "2.0"}]})";
    const std::string damaged[] = {
        "{\"server\": ",
        R"({"server": "http://127.0.0.1:9090", "accepted": []})",
        R"({"server": "http://127.0.0.1:8080"})",
        R"({"server": "http://127.0.0.1:8080", "accepted": [{"type": "soft", "sku": "app"}]})",
        R"({"server": "http://127.0.0.1:8080", "accepted": [{"type": "soft", "sku": "app", "version": "x"}]})",
        R"({"server": "http://127.0.0.1:8080", "accepted": {"a": {"type": "soft", "sku": "app", "version": "2.0"}}})",
        R"({"server": "http://127.0.0.1:8080", "accepted": [], "documents": [{"address": "a", "sha256": "d"}]})",
        R"({"server": "http://127.0.0.1:8080", "accepted": [], "documents": [{"address": "a", "sequence": "x", "sha256": "d"}]})",
        R"({"server": "http://127.0.0.1:8080", "accepted": [], "documents": {"x": {"address": "a", "sequence": "1", "sha256": "d"}}})",
        std::string(RollbackState::kMaxFileSize + 1, ' ') + good,
    };
    WriteFile(StateFile(), good);
    ASSERT_FALSE(RollbackState(folder.Path().string(), server, keys).Damaged());
    for (const std::string& content : damaged) {
        WriteFile(StateFile(), content);
        EXPECT_TRUE(RollbackState(folder.Path().string(), server, keys).Damaged()) << content.substr(0, 80);
        EXPECT_TRUE(fs::exists(StateFile()));
    }
    EXPECT_EQ(log.Count("The accepted versions in"), 0u);
}

// What holds no state at all is removed, once, with one warning: the next run starts
// from nothing accepted instead of refusing every release for good.
TEST_F(RollbackStateTest, UnusableStateFileIsRemovedWithOneWarning) {
    const std::string good = R"({"server": "http://127.0.0.1:8080", "accepted": [{"type": "soft", "sku": "app", "version": "2.0"}]})";
    WriteFile(folder.File("elsewhere.json"), good);
    const struct {
        const char* name;
        std::function<void(const std::string&)> make;
        std::string why;
    } cases[] = {
        {"empty file", [](const std::string& path) { WriteFile(path, ""); }, "it is empty"},
        {"dangling link", [this](const std::string& path) { fs::create_symlink(folder.File("gone.json"), path); },
         "not a regular file"},
        // Not followed, even to a good state.
        {"link to a good state", [this](const std::string& path) { fs::create_symlink(folder.File("elsewhere.json"), path); },
         "not a regular file"},
        {"folder", [](const std::string& path) { fs::create_directories(fs::path(path) / "inside"); },
         "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        log.Clear();
        c.make(StateFile());
        const RollbackState state(folder.Path().string(), server, keys);
        EXPECT_FALSE(state.Damaged());
        EXPECT_EQ(state.Accepted("soft", "app"), "");
        EXPECT_FALSE(fs::exists(fs::symlink_status(StateFile())));
        EXPECT_EQ(log.Count("The accepted versions in " + StateFile() + " cannot be read (" + c.why +
                            "); removed, no version counts as accepted before"),
                  1u);
        EXPECT_FALSE(RollbackState(folder.Path().string(), server, keys).Damaged());
        EXPECT_EQ(log.Lines().size(), 1u);  // the warning, and nothing from the second read
    }
    EXPECT_EQ(ReadFile(folder.File("elsewhere.json")), good);
}

TEST_F(RollbackStateTest, StateThatCannotBeWrittenLeavesNoPartialFile) {
    RollbackState state(folder.Path().string(), server, keys);
    fs::create_directories(fs::path(state.Path()) / "in-the-way");
    state.Accept("soft", "app", "2.0");
    EXPECT_FALSE(state.Save());
    EXPECT_EQ(log.Count("Could not write the accepted versions to " + state.Path()), 1u);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.Path()), fs::directory_iterator()), 1);
}

}  // namespace
}  // namespace Korvane::Testing
