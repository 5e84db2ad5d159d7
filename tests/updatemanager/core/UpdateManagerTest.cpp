// The product table, the resources queries and the refusals of the orchestration.
#include "ScriptedFetcher.h"
#include "UpdateManagerFixture.h"

#include <boost/filesystem.hpp>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Korvane::Testing {
namespace {

using UpdateManager::ProductInfo;
using UpdateManager::ProductStatus;

TEST_F(UpdateManagerTest, ConstructionAndDestructionAreLogged) {
    // The folder follows XDG_STATE_HOME, which a fixture member sets before the constructor body
    // makes the manager.
    EXPECT_EQ(manager->DownloadFolder(), downloads.string());
    EXPECT_TRUE(log.Contains("| update_manager  | info   |  Initialize UpdateManager"));
    // The event log uses the manager in its destructor, so it cannot be left for the fixture to
    // destroy afterwards.
    events.reset();
    manager.reset();
    EXPECT_TRUE(log.Contains("| update_manager  | info   |  Terminate UpdateManager"));
}

TEST_F(UpdateManagerTest, UnknownProductsAreOutOfRange) {
    try {
        // Looking up an unknown product throws, while the operations below report the same case by
        // returning false.
        manager->GetProduct(ProductKey{"nope", "soft"});
        FAIL() << "no exception";
    } catch (const std::out_of_range& error) {
        EXPECT_STREQ(error.what(), "invalid map<K, T> key");
    }
    const ProductKey nope{"nope", "soft"};
    EXPECT_FALSE(manager->LaunchDownload(nope, 0));
    EXPECT_FALSE(manager->StopDownload(nope));
    EXPECT_FALSE(manager->CancelDownload(nope));
    EXPECT_FALSE(manager->LaunchInstall(nope, true, "", ""));
    EXPECT_FALSE(manager->RefreshProduct(nope));
    EXPECT_EQ(log.Count("| error  | Could not find product info for nope while launching download"), 1u);
    // Two lines, because StopDownload and CancelDownload both report the missing product with the
    // stopping message.
    EXPECT_EQ(log.Count("| error  | Could not find product info for nope while stopping download"), 2u);
    EXPECT_EQ(log.Count("| warning | Could not find product info for nope while launching install"), 1u);
}

TEST_F(UpdateManagerTest, NewEntryAndDump) {
    Publish("app", "2.0", "Setup.exe", "data");
    manager->AddProduct(ProductInfo(ProductKey{"app", "soft"}, "", "0.0", ""));
    const auto& entry = manager->GetProduct(ProductKey{"app", "soft"});
    EXPECT_EQ(entry.description.name, "app");  // taken from the server: it had none
    // A value below zero marks that no install progress is known yet.
    EXPECT_EQ(entry.installer.install_progress, -1.0);
    // The file is named after the last part of the download address and placed in the download
    // folder.
    EXPECT_EQ(entry.installer.installer_file, downloads / "Setup.exe");
    EXPECT_TRUE(log.Contains("|  Getting descriptions for all products"));
    EXPECT_TRUE(log.Contains("| debug  |   Local computed data:"));
    // The dump is one multi-line entry and is matched as a whole, which fixes the order and the
    // alignment of its fields too.
    EXPECT_TRUE(log.Contains("| debug  | Data for app:\n  URL:            " + server.Url("/files/Setup.exe") +
                             "\n  SKU:            app\n  Type:           soft\n  Local version:  0.0\n"
                             "  Latest Version: 2.0\n  Installer File: " + Downloads("Setup.exe") +
                             "\n  Status:         update needed\n"));
    EXPECT_TRUE(log.Contains("| timing          | notice | ProcessProductInfo : "));
}

// `document` (a JSON object) with `members` ("name": value pairs, each followed by a
// comma) first at its top level.
std::string WithTopLevel(std::string document, const std::string& members) {
    // Position 1 is just behind the opening brace: {"resources"... with "type": "beta", becomes
    // {"type": "beta", "resources"... and empty members leave the document as it is.
    return document.insert(1, members);
}

// Without trusted keys a document need not say what it answers; when it does, the
// names must be those asked for, or nothing of it is used.
TEST_F(UpdateManagerTest, UnsignedDocumentsNamingAnotherReleaseAreRefused) {
    const ProductKey key{"app", "soft"};
    const std::string document = ProductDocument("app", "2.0", server.Url("/files/Setup.exe"), "data");
    // The file can be fetched, so the check at the end that nobody asked for it means something.
    server.RouteContent("/files/Setup.exe", "data");
    // Accepted and refused documents are mixed on purpose: an accepted one after a refusal shows
    // that the error does not stick, and a refused one after an accepted one shows that the
    // earlier release is no longer offered.
    const struct {
        std::string members;
        std::string reason;  // "" when the document is used
    } cases[] = {
        {R"("platform": "mac", )", "the document is for platform mac, not windows"},
        {"", ""},
        {R"("type": "beta", )", "the document is for type beta, not soft"},
        {R"("type": "soft", "platform": "windows", "skus": ["app"], )", ""},
        {R"("skus": ["other"], )", "the document is not for SKU app"},
        {R"("channel": "beta", )", "the document is for channel beta, while none was asked for"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.members);
        const std::string served = WithTopLevel(document, c.members);
        server.Route(ResourcesPath("app"), [served](const ReceivedRequest&) { return Respond(200, served); });
        // Cleared for each case, so that the counts below concern this document only.
        log.Clear();
        // Adding the same product again updates its entry and asks the server anew, which is how
        // each round gets its own document read.
        AddProduct("app");
        if (c.reason.empty()) {
            EXPECT_EQ(Status("app"), ProductStatus::UpdateNeeded);
            EXPECT_EQ(log.Count("Release refused"), 0u);
        } else {
            EXPECT_EQ(Status("app"), ProductStatus::Error);
            EXPECT_EQ(log.Count("| error  | Release refused for soft/app: " + c.reason), 1u);
            // A refused document leaves nothing to download, even if the case before it had
            // offered a release.
            EXPECT_FALSE(manager->LaunchDownload(key, 0));
        }
    }
    EXPECT_TRUE(server.RequestsStartingWith("/files/").empty());
}

// An answer about "app" says nothing about "other", even when it lists it.
TEST_F(UpdateManagerTest, ProductsAnAnswerWasNotAskedAboutAreLeftAlone) {
    Publish("other", "1.0", "Other.exe", "other");
    AddProduct("other");
    std::string both = ProductDocument("app", "2.0", server.Url("/files/Setup.exe"), "data");
    const std::string other = ProductDocument("other", "9.0", server.Url("/files/Other9.exe"), "other 9");
    // Cuts the product object out of its document, from the first opening bracket to the last
    // closing one, so that an array nested in the object would stay whole.
    const std::string otherObject = other.substr(other.find('[') + 1, other.rfind(']') - other.find('[') - 1);
    // Placed before the last closing bracket, the object becomes a second entry in the list that
    // answers for app.
    both.insert(both.rfind(']'), ", " + otherObject);
    server.Route(ResourcesPath("app"), [both](const ReceivedRequest&) { return Respond(200, both); });
    AddProduct("app");
    EXPECT_EQ(manager->GetProduct(ProductKey{"app", "soft"}).description.latest_version, "2.0");
    // The answer about app offered 9.0 for this product; the 1.0 from its own query has to remain.
    EXPECT_EQ(manager->GetProduct(ProductKey{"other", "soft"}).description.latest_version, "1.0");
    EXPECT_EQ(log.Count("| error  | Server gave a product that was not asked for: \n[LOG] ## sku = other"), 1u);
}

// Text from the server reaches log lines escaped, at every level: a control sequence
// or a line break in it can neither recolour a terminal nor forge a line.
TEST_F(UpdateManagerTest, ServerTextIsEscapedInLogLines) {
    // In this raw string the escapes are still plain characters. The JSON parser turns them into a
    // real escape byte and a real line break, which is what the manager then holds.
    const std::string hostile = R"(\u001b[2J\n2027-01-01 00:00:00 | forged)";  // as JSON text
    // What the log should show instead: the same two characters written out again as visible text.
    const std::string shown = R"(\x1b[2J\n2027-01-01 00:00:00 | forged)";
    std::string named = ProductDocument("app", "2.0" + hostile, server.Url("/files/Setup.exe"), "data");
    // 13 is the length of "name": "app" with its quotes, colon and space, so exactly that member
    // is replaced.
    named.replace(named.find(R"("name": "app")"), 13, R"("name": "app)" + hostile + "\"");
    server.Route(ResourcesPath("app"), [named](const ReceivedRequest&) { return Respond(200, named); });
    // A version that orders, so that the file is fetched and its checksum compared.
    std::string checked = ProductDocument("dl", "2.0", server.Url("/files/Dl.exe"), "data");
    // The text added behind the 32 characters of the MD5 makes the checksum differ from that of
    // the file, so the download must fail and log the expected value.
    checked.replace(checked.find(Md5Hex("data")), 32, Md5Hex("data") + hostile);
    server.Route(ResourcesPath("dl"), [checked](const ReceivedRequest&) { return Respond(200, checked); });
    server.RouteContent("/files/Dl.exe", "data");

    // Added without a name, so that the one from the server is taken over and reaches the log.
    manager->AddProduct(ProductInfo(ProductKey{"app", "soft"}, "", "0.0", ""));
    AddProduct("dl");
    ASSERT_TRUE(manager->LaunchDownload(ProductKey{"dl", "soft"}, 0));
    ASSERT_TRUE(Pump([&] { return Status("dl") != ProductStatus::DownloadInProgress; }));
    EXPECT_EQ(Status("dl"), ProductStatus::DownloadError);

    EXPECT_TRUE(log.Contains("| debug  | Data for app" + shown + ":\n"));
    EXPECT_TRUE(log.Contains("\n  Latest Version: 2.0" + shown + "\n"));
    EXPECT_TRUE(log.Contains(", checksum: " + Md5Hex("data") + shown));
    // The checksum is logged in two places, with the description and again when the comparison
    // fails; both have to escape it.
    EXPECT_TRUE(log.Contains("Expected: '" + Md5Hex("data") + shown + "'"));
    // The dump contains line breaks of its own, so only a break directly before the forged date
    // counts as a failure.
    for (const std::string& line : log.Lines()) {
        EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
        EXPECT_EQ(line.find("\n2027"), std::string::npos) << line;
    }
}

TEST_F(UpdateManagerTest, AddingTwiceKeepsOneEntryAndItsDownloader) {
    Publish("app", "2.0", "Setup.exe", "data");
    AddProduct("app");
    // Kept so that the pointers can be compared later: the second add must not replace the
    // downloader, which could be at work.
    const auto downloader = manager->GetProduct(ProductKey{"app", "soft"}).downloader;
    ProductInfo info(ProductKey{"app", "soft"}, "Renamed", "1.0", "");
    manager->AddProduct(info);
    const auto& entry = manager->GetProduct(ProductKey{"app", "soft"});
    EXPECT_EQ(entry.downloader, downloader);
    EXPECT_EQ(entry.description.name, "Renamed");
    EXPECT_EQ(entry.description.installed_version, "1.0");
    // The second add also asks the server, although it creates no new entry.
    EXPECT_EQ(server.RequestsStartingWith("/api/").size(), 2u);
    EXPECT_EQ(events->Starting("changed").size(), 1u);  // only the first sight raises it
}

TEST_F(UpdateManagerTest, OneRequestPerTypeInTypeOrder) {
    Publish("a", "2.0", "a.exe", "A");
    Publish("b", "3.0", "b.bin", "B", "", "firmware");
    ProductInfo skipped(ProductKey{"c", "soft"}, "C", "1.0", "");
    // Such a product gets an entry in the table but is left out of the queries, so its latest
    // version stays empty.
    skipped.get_resources = false;
    // The soft product is passed first, yet the firmware request goes out first: requests follow
    // the order of the types and not that of the list.
    manager->ProcessProductInfo({ProductInfo(ProductKey{"a", "soft"}, "A", "1.0", ""),
                                 ProductInfo(ProductKey{"b", "firmware"}, "B", "1.0", ""), skipped});
    const auto queries = server.RequestsStartingWith("/api/");
    ASSERT_EQ(queries.size(), 2u);
    EXPECT_EQ(queries[0].target, "/api/resources/firmware/b/windows/latest");
    EXPECT_EQ(queries[1].target, "/api/resources/soft/a/windows/latest");
    // No request headers are configured here, so none are added.
    EXPECT_FALSE(queries[0].HasHeader("X-Affinities"));
    EXPECT_EQ(manager->GetProduct(ProductKey{"b", "firmware"}).description.latest_version, "3.0");
    EXPECT_EQ(manager->GetProduct(ProductKey{"c", "soft"}).description.latest_version, "");
}

TEST_F(UpdateManagerTest, ResponsesMatchedBySkuOrProductId) {
    // Products of one type share a request, their names joined by a semicolon in the order given.
    server.Route("/api/resources/soft/a;42/windows/latest", [this](const ReceivedRequest&) {
        // The entries cover one case each: the first is known only by its product_id 42, the
        // second by neither name, the third has an empty sku, and the fourth has a known sku but
        // lacks its permalink.
        return Respond(200, R"({"resources": [
            {"product_sku": "zzz", "product_id": "42", "name": "N", "permalink": "u", "version": "5.0", "resources_site_link": "s"},
            {"product_sku": "unknown", "product_id": "7", "name": "N", "permalink": "u", "version": "1.0", "resources_site_link": "s"},
            {"product_sku": "", "version": "1.0"},
            {"product_sku": "a", "name": "N", "version": "1.0", "resources_site_link": "s"}]})");
    });
    manager->ProcessProductInfo({ProductInfo(ProductKey{"a", "soft"}, "A", "1.0", ""),
                                 ProductInfo(ProductKey{"42", "soft"}, "Id", "1.0", "")});
    // The sku zzz was not asked for, but product_id 42 equals the sku of an added product and is
    // enough to match.
    EXPECT_EQ(manager->GetProduct(ProductKey{"42", "soft"}).description.latest_version, "5.0");
    EXPECT_TRUE(log.Contains("| error  | Server gave an unknown sku/product_id: \n[LOG] ## sku = unknown\n[LOG] ## product_id = 7\n"));
    // The missing permalink makes the data for a unusable; it is reported as a warning and the
    // other entries still count.
    EXPECT_TRUE(log.Contains("| warning |  Could not get product information for a: invalid description data"));
}

TEST_F(UpdateManagerTest, FailedQueries) {
    // An invalid answer is logged and the next type is still asked.
    server.Route("/api/resources/firmware/b/windows/latest", [](const ReceivedRequest&) { return Respond(200, "not json"); });
    Publish("a", "2.0", "a.exe", "A");
    // Firmware is asked first, so its unreadable answer comes before the query for soft, and the
    // version found for a shows that the pass went on.
    manager->ProcessProductInfo({ProductInfo(ProductKey{"a", "soft"}, "A", "1.0", ""),
                                 ProductInfo(ProductKey{"b", "firmware"}, "B", "1.0", "")});
    EXPECT_TRUE(log.Contains("| error  |  Could not get product information for b: invalid response (no response or invalid json format"));
    EXPECT_EQ(manager->GetProduct(ProductKey{"a", "soft"}).description.latest_version, "2.0");

    // A server that cannot be reached stops the pass; the product ends unknown.
    UpdateManager::UpdateManager unreachable("", "http://127.0.0.1:" + std::to_string(UnusedPort()));
    // Adding the product already makes one failing pass; the call below makes the second.
    unreachable.AddProduct(ProductInfo(ProductKey{"a", "soft"}, "A", "0.0", ""));
    // Two types would mean two requests, but the pass ends at the first failed connection and logs
    // a single line.
    unreachable.ProcessProductInfo({ProductInfo(ProductKey{"a", "soft"}, "A", "0.0", ""),
                                    ProductInfo(ProductKey{"b", "firmware"}, "B", "0.0", "")});
    EXPECT_EQ(log.Count("| error  |  Could not connect to resources server."), 2u);  // once per pass
    EXPECT_EQ(unreachable.GetProduct(ProductKey{"a", "soft"}).installer.status, ProductStatus::Unknown);

    // A server address the URI parser rejects counts as unreachable.
    UpdateManager::UpdateManager malformed("", "http://[bad");
    malformed.AddProduct(ProductInfo(ProductKey{"a", "soft"}, "A", "0.0", ""));
    // The count runs on from the two lines above, so the malformed address adds exactly one.
    EXPECT_EQ(log.Count("| error  |  Could not connect to resources server."), 3u);
}

TEST_F(UpdateManagerTest, UnsupportedPlatformAndOneNumberVersions) {
    // The minimum lies above the platform version the manager works with, so the release is not
    // offered as an update.
    Publish("new", "2.0", "new.exe", "N", R"("platform_min_version": "11.0")");
    Publish("odd", "2", "odd.exe", "O");
    AddProduct("new");
    AddProduct("odd");
    EXPECT_EQ(Status("new"), ProductStatus::UnsupportedOS);
    // A version of a single number cannot be ordered against 0.0, so the product is neither up to
    // date nor in need of an update.
    EXPECT_EQ(Status("odd"), ProductStatus::Unknown);
    manager->Update();  // 15 is not re-examined
    EXPECT_EQ(Status("new"), ProductStatus::UnsupportedOS);
}

TEST_F(UpdateManagerTest, OrchestrationRefusals) {
    Publish("app", "2.0", "Setup.exe", "installer bytes");
    AddProduct("app");
    const ProductKey key{"app", "soft"};
    // Nothing has been downloaded yet, so there is no verified installer to launch.
    EXPECT_FALSE(manager->LaunchInstall(key, true, "", ""));
    EXPECT_TRUE(log.Contains("| warning | Attempt to launch installer for app (app) but installer is not available."));

    ASSERT_TRUE(manager->LaunchDownload(key, UpdateManager::kLaunchDownloadRestart));
    ASSERT_TRUE(Pump([&] { return Status("app") == ProductStatus::InstallerAvailable; }));
    // Without the restart flag a verified download is not fetched again, and the refusal leaves
    // the status alone.
    EXPECT_FALSE(manager->LaunchDownload(key, 0));
    EXPECT_TRUE(log.Contains("| warning |  Attempt to launch download for app (soft/app) but status is installer available"));
    EXPECT_EQ(Status("app"), ProductStatus::InstallerAvailable);

    // Restarting deletes the verified download and fetches it again from byte 0.
    ASSERT_TRUE(manager->LaunchDownload(key, UpdateManager::kLaunchDownloadRestart));
    EXPECT_TRUE(log.Contains("| info   |  Launch download for app (soft/app)"));
    ASSERT_TRUE(Pump([&] { return Status("app") == ProductStatus::InstallerAvailable; }));
    const auto fetches = server.RequestsStartingWith("/files/");
    ASSERT_EQ(fetches.size(), 2u);
    // A Range header here would mean that part of the old file had been reused.
    EXPECT_FALSE(fetches[1].HasHeader("Range"));

    // The call only stores its arguments in the entry and sets the status. No Update follows, so
    // the bytes served here, which are no program, are never run.
    ASSERT_TRUE(manager->LaunchInstall(key, false, "--extra", "/opt/target"));
    const auto& installer = manager->GetProduct(key).installer;
    EXPECT_EQ(installer.status, ProductStatus::InstallerStart);
    EXPECT_FALSE(installer.silent);
    EXPECT_EQ(installer.extra_argument, "--extra");
    EXPECT_EQ(installer.extraction_folder, "/opt/target");
}

TEST_F(UpdateManagerTest, CancelDeletesComponentAndInstallerFiles) {
    Publish("app", "2.0", "Setup.exe", "installer bytes", R"("components": [
        {"checksum": "c1", "kind": "core", "hash": "h1", "size": "10", "permalink": ")" + server.Url("/files/core.zip") + R"("}])");
    AddProduct("app");
    const ProductKey key{"app", "soft"};
    const auto& installer = manager->GetProduct(key).installer;
    ASSERT_EQ(installer.components.size(), 1u);
    // A component's file is named from its permalink, in the same way as the installer's.
    EXPECT_EQ(installer.components[0].file, downloads / "core.zip");
    EXPECT_EQ(installer.components[0].state, ProductStatus::UpdateNeeded);
    // The files are made by hand, without any download, so the cancellation has to find them
    // through the paths in the entry.
    for (const char* name : {"core.zip", "core.zip.confirm", "Setup.exe", "Setup.exe.confirm"}) {
        WriteFile(Downloads(name), "x");
    }
    ASSERT_TRUE(manager->CancelDownload(key));
    for (const char* name : {"core.zip", "core.zip.confirm", "Setup.exe", "Setup.exe.confirm"}) {
        EXPECT_FALSE(boost::filesystem::exists(Downloads(name))) << name;
    }
    // Cancelling goes through stopping first, which is where this line comes from.
    EXPECT_TRUE(log.Contains("| info   | Stop download for app (app)"));
    EXPECT_EQ(Status("app"), ProductStatus::UpdateNeeded);
}

TEST_F(UpdateManagerTest, HostileDownloadUrlsStayInsideTheDownloadFolder) {
    // The addresses end in a parent folder, hide separators as %2F or backslashes, have no file
    // name at all, or carry a query.
    for (const std::string url : {"http://h/a/..", "http://h/x%2F..%2F..%2Fy", "http://h/a\\..\\..\\b.exe", "http://h/",
                                  "http://h/setup.exe?token=1"}) {
        const boost::filesystem::path path = manager->DownloadPath(url, "soft_app");
        // This check alone is not enough: the parent of downloads/.. is also downloads, which is
        // why the names .. and . are ruled out separately.
        EXPECT_EQ(path.parent_path(), downloads) << url;
        EXPECT_NE(path.filename().string(), "..");
        EXPECT_NE(path.filename().string(), ".");
    }
    // The query part of the address does not become part of the file name.
    EXPECT_EQ(manager->DownloadPath("http://h/setup.exe?token=1", "f").filename(), "setup.exe");
}

TEST_F(UpdateManagerTest, ResourcesQueriesAskThroughTheGivenFetchers) {
    // Each query gets a fetcher of its own from the source: the one at once, then the
    // background refresh.
    std::vector<std::shared_ptr<ScriptedFetcher>> made;
    // Each call makes a new fetcher with one prepared answer and keeps a pointer to it, so the
    // test can look at its requests afterwards.
    const auto answering = [&made](const std::string& version) {
        made.push_back(std::make_shared<ScriptedFetcher>());
        made.back()->Push(ScriptedFetcher::Success(200, R"({"resources": [{"product_sku": "a", "name": "A",
            "permalink": "http://127.0.0.1:9/a.exe", "version": ")" + version + R"(", "resources_site_link": "s"}]})"));
        return made.back();
    };
    std::string version = "2.0";
    // The lambda reads version when a fetcher is made, not now, so changing the variable later
    // changes the next answer. Both it and the list are declared earlier and so outlive the
    // manager that uses them.
    UpdateManager::UpdateManager scripted("", "http://127.0.0.1:9", [&] { return answering(version); });
    const ProductKey key{"a", "soft"};
    scripted.AddProduct(ProductInfo(key, "A", "1.0", ""));
    // Adding the product asks at once, and one query takes one fetcher.
    ASSERT_EQ(made.size(), 1u);
    ASSERT_EQ(made[0]->Requests().size(), 1u);
    EXPECT_EQ(made[0]->Requests()[0].url, "http://127.0.0.1:9/api/resources/soft/a/windows/latest");
    EXPECT_EQ(scripted.GetProduct(key).description.latest_version, "2.0");

    version = "3.0";
    ASSERT_TRUE(scripted.RefreshProductInBackground(key));
    // The fetcher for the background query already exists when the call returns.
    ASSERT_EQ(made.size(), 2u);
    EXPECT_TRUE(Pump([&] {
        // Pump steps the fixture's manager and not this one, so the condition has to call Update
        // itself for the answer to be applied.
        scripted.Update();
        return !scripted.Refreshing(key);
    }));
    EXPECT_EQ(made[1]->Requests().size(), 1u);
    EXPECT_EQ(scripted.GetProduct(key).description.latest_version, "3.0");
    EXPECT_EQ(scripted.GetProduct(key).installer.status, ProductStatus::UpdateNeeded);
    // The fixture's own server saw no query, so the requests went through the scripted fetchers
    // alone.
    EXPECT_TRUE(server.RequestsStartingWith("/api/").empty());
}

// A fetcher that answers as a ScriptedFetcher once released, and ends its request
// unanswered when aborted first.
class HeldFetcher : public UpdateManager::Fetcher {
public:
    explicit HeldFetcher(ScriptedFetcher::Answer answer) { inner_.Push(std::move(answer)); }

    UpdateManager::Response Fetch(const UpdateManager::Request& request, UpdateManager::BodySink& sink) override {
        std::unique_lock<std::mutex> lock(mutex_);
        asked_ = true;
        changed_.notify_all();
        changed_.wait(lock, [this] { return released_ || aborted_; });
        if (aborted_) {
            UpdateManager::Response stopped;
            stopped.state = UpdateManager::RequestState::Stopped;
            return stopped;
        }
        lock.unlock();
        return inner_.Fetch(request, sink);
    }
    void Abort() override { Set(aborted_); }
    void ClearAbort() override {}

    void Release() { Set(released_); }
    bool WaitUntilAsked() {
        std::unique_lock<std::mutex> lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(10), [this] { return asked_; });
    }

private:
    void Set(bool& flag) {
        std::lock_guard<std::mutex> lock(mutex_);
        flag = true;
        changed_.notify_all();
    }

    ScriptedFetcher inner_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool asked_ = false;
    bool released_ = false;
    bool aborted_ = false;
};

// A background refresh under way when the product is asked about at once was sent
// before that query: its answer, which comes later, never replaces the newer one.
TEST_F(UpdateManagerTest, ARefreshSentBeforeAQueryAtOnceIsNotAppliedAfterIt) {
    const auto answer = [](const std::string& version) {
        return ScriptedFetcher::Success(200, R"({"resources": [{"product_sku": "a", "name": "A",
            "permalink": "http://127.0.0.1:9/a.exe", "version": ")" + version + R"(", "resources_site_link": "s"}]})");
    };
    std::vector<std::shared_ptr<UpdateManager::Fetcher>> made;
    std::shared_ptr<HeldFetcher> held;
    UpdateManager::UpdateManager scripted("", "http://127.0.0.1:9", [&]() -> std::shared_ptr<UpdateManager::Fetcher> {
        if (made.size() == 1) {
            held = std::make_shared<HeldFetcher>(answer("1.0"));
            made.push_back(held);
        } else {
            auto fetcher = std::make_shared<ScriptedFetcher>();
            fetcher->Push(answer(made.empty() ? "1.0" : "2.0"));
            made.push_back(fetcher);
        }
        return made.back();
    });
    const ProductKey key{"a", "soft"};
    scripted.AddProduct(ProductInfo(key, "A", "0.5", ""));
    ASSERT_TRUE(scripted.RefreshProductInBackground(key));
    ASSERT_TRUE(held && held->WaitUntilAsked());
    ASSERT_TRUE(scripted.RefreshProduct(key));
    EXPECT_EQ(scripted.GetProduct(key).description.latest_version, "2.0");
    EXPECT_FALSE(scripted.Refreshing(key));
    held->Release();
    for (int i = 0; i < 20; ++i) {
        scripted.Update();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(scripted.GetProduct(key).description.latest_version, "2.0");
}

}  // namespace
}  // namespace Korvane::Testing
