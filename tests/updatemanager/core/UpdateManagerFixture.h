#pragma once

#include "Environment.h"
#include "LogRecorder.h"
#include "PublishedProduct.h"
#include "TempFolder.h"
#include "TestHttpServer.h"
#include "core/UpdateManager.h"
#include "web/SSLContextInitializer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Korvane::Testing {

// Records every event of the four channels as a line of text, in order:
// "changed <sku> <status>" (the status read when the event arrives), "list",
// "progress <sku> <progress> finished=<0|1> interrupted=<0|1>",
// "installed <sku> succeeded=<0|1> uninstall=<0|1>".
class EventLog : public IEventListener<UpdateManager::ProductListChangedEvent>,
                 public IEventListener<UpdateManager::ProductChangedEvent>,
                 public IEventListener<UpdateManager::DownloadProgressEvent>,
                 public IEventListener<UpdateManager::InstallFinishedEvent> {
public:
    explicit EventLog(UpdateManager::UpdateManager& manager);
    ~EventLog() override;

    void OnEvent(const UpdateManager::ProductListChangedEvent& event) override;
    void OnEvent(const UpdateManager::ProductChangedEvent& event) override;
    void OnEvent(const UpdateManager::DownloadProgressEvent& event) override;
    void OnEvent(const UpdateManager::InstallFinishedEvent& event) override;

    // The recorded lines that start with `prefix`.
    std::vector<std::string> Starting(const std::string& prefix) const;

    std::vector<std::string> lines;

private:
    UpdateManager::UpdateManager& manager_;
};

// An update manager whose per-user folder lies in a temporary folder, a resources server
// on 127.0.0.1 serving products, the log recorded at every level, and its events.
class UpdateManagerTest : public ::testing::Test {
protected:
    using ProductKey = UpdateManager::ProductKey;
    using ProductStatus = UpdateManager::ProductStatus;

    UpdateManagerTest();
    ~UpdateManagerTest() override;

    // Publishes `content` as version `version` of a product at /files/<fileName> and its
    // description at the product's resources path; `extra` members are added to the
    // product object (JSON text without braces, e.g. "\"platform_min_version\": \"11.0\"").
    void Publish(const std::string& sku, const std::string& version, const std::string& fileName,
                 const std::string& content, const std::string& extra = "", const std::string& type = "soft");
    // Adds the product as the updater does: name = sku, installed version "0.0".
    void AddProduct(const std::string& sku, const std::string& type = "soft");
    ProductStatus Status(const std::string& sku, const std::string& type = "soft");
    // Runs the periodic steps every few milliseconds until `done` holds (or 20 s pass).
    bool Pump(const std::function<bool()>& done);
    std::string Downloads(const std::string& name) const { return (downloads / name).string(); }

    TempFolder folder;
    // The local application data folder; the engine keeps its downloads below it.
    boost::filesystem::path state = folder.Path() / "state";
    boost::filesystem::path downloads = state / "updater" / "downloads";
    ScopedVariable stateVariable{"XDG_STATE_HOME", state.string()};
    LogRecorder log;
    TestHttpServer server;
    // The process's TLS set-up, made before the first update manager as the updater does.
    std::unique_ptr<Poco::Korvane::SSLContextInitializer> tls;
    std::unique_ptr<UpdateManager::UpdateManager> manager;
    std::unique_ptr<EventLog> events;
};

}  // namespace Korvane::Testing
