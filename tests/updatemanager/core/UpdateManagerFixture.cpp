/*
 * Drives an update manager against a local HTTP server and turns its events into lines of text
 * that a test can compare. Publish puts a product on the server, AddProduct makes the manager ask
 * about it, and Pump repeats the manager's periodic steps until a condition holds. Events raised
 * on the way are appended to EventLog's lines without a lock, so they have to arrive on the thread
 * that reads them. EventLog refers to the manager from its constructor to its destructor and must
 * live wholly within the manager's lifetime.
 */
#include "UpdateManagerFixture.h"

#include "WaitUntil.h"

#include <boost/filesystem.hpp>

#include <sstream>

namespace Korvane::Testing {

using namespace UpdateManager;

EventLog::EventLog(UpdateManager::UpdateManager& manager) : manager_(manager) {
    // EventLog has four listener bases, so each cast says which one is registered; a plain this
    // would not single one out.
    manager_.AddListener(static_cast<IEventListener<ProductListChangedEvent>*>(this));
    manager_.AddListener(static_cast<IEventListener<ProductChangedEvent>*>(this));
    manager_.AddListener(static_cast<IEventListener<DownloadProgressEvent>*>(this));
    manager_.AddListener(static_cast<IEventListener<InstallFinishedEvent>*>(this));
}

EventLog::~EventLog() {
    // The same casts as in the constructor give the same base pointers that were registered.
    manager_.RemoveListener(static_cast<IEventListener<ProductListChangedEvent>*>(this));
    manager_.RemoveListener(static_cast<IEventListener<ProductChangedEvent>*>(this));
    manager_.RemoveListener(static_cast<IEventListener<DownloadProgressEvent>*>(this));
    manager_.RemoveListener(static_cast<IEventListener<InstallFinishedEvent>*>(this));
}

void EventLog::OnEvent(const ProductListChangedEvent&) { lines.push_back("list"); }

void EventLog::OnEvent(const ProductChangedEvent& event) {
    // GetProduct throws for an unknown key, so the product has to be in the table when its event
    // arrives.
    lines.push_back("changed " + event.key.sku + " " +
                    std::to_string(static_cast<int>(manager_.GetProduct(event.key).installer.status.load())));
}

void EventLog::OnEvent(const DownloadProgressEvent& event) {
    std::ostringstream line;
    // A stream prints 0.4 and 100 in short form, where std::to_string would give 0.400000 and
    // 100.000000.
    line << "progress " << event.key.sku << " " << event.progress << " finished=" << event.finished
         << " interrupted=" << event.interrupted;
    lines.push_back(line.str());
}

void EventLog::OnEvent(const InstallFinishedEvent& event) {
    lines.push_back("installed " + event.key.sku + " succeeded=" + std::to_string(event.succeeded) +
                    " uninstall=" + std::to_string(event.uninstall));
}

std::vector<std::string> EventLog::Starting(const std::string& prefix) const {
    std::vector<std::string> found;
    for (const std::string& line : lines) {
        // Searching backwards from position 0 can only match at the start of the line; an empty
        // prefix matches every line.
        if (line.rfind(prefix, 0) == 0) {
            found.push_back(line);
        }
    }
    return found;
}

UpdateManagerTest::UpdateManagerTest() {
    // The server is a member and already exists here, so its address can be handed to the manager.
    tls = std::make_unique<Poco::Korvane::SSLContextInitializer>();
    manager = std::make_unique<UpdateManager::UpdateManager>("", server.Url(""));
    events = std::make_unique<EventLog>(*manager);
}

UpdateManagerTest::~UpdateManagerTest() {
    // Reverse of the construction order, written out so that it does not hang on the order of the
    // members.
    events.reset();
    manager.reset();
    tls.reset();
}

void UpdateManagerTest::Publish(const std::string& sku, const std::string& version, const std::string& fileName,
                                const std::string& content, const std::string& extra, const std::string& type) {
    PublishProduct(server, sku, version, fileName, content, extra, type);
}

void UpdateManagerTest::AddProduct(const std::string& sku, const std::string& type) {
    manager->AddProduct(ProductInfo(ProductKey{sku, type}, sku, "0.0", ""));
}

ProductStatus UpdateManagerTest::Status(const std::string& sku, const std::string& type) {
    return manager->GetProduct(ProductKey{sku, type}).installer.status;
}

bool UpdateManagerTest::Pump(const std::function<bool()>& done) {
    // Both steps run before the condition is looked at, so they run at least once even if it
    // already holds.
    return WaitUntil([&] {
        manager->Update();
        manager->ProcessCompletedInstalls();
        return done();
    });
}

}  // namespace Korvane::Testing
