#pragma once

#include "Environment.h"
#include "Files.h"
#include "LogRecorder.h"
#include "PublishedProduct.h"
#include "ScratchFolder.h"
#include "TestHttpServer.h"
#include "UpdaterLookAndFeel.h"
#include "UpdaterWindow.h"
#include "web/SSLContextInitializer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace Korvane::Testing {

// An "Auto Update" window for product "app" whose update manager asks the in-process
// server, downloads into a temporary Downloads folder and runs the argument-recording
// helper as its installer (publish it with PublishInstaller). The look and feel is the
// process-wide default, as in the application. The test drives the window's 50 ms step
// itself (TickUntil, TickFor), so every step is in its hands; the message loop runs
// only where a test pumps it.
class UpdaterWindowTest : public ::testing::Test {
protected:
    using ProductStatus = UpdateManager::ProductStatus;

    UpdaterWindowTest();
    ~UpdaterWindowTest() override;

    // Serves the recording helper as version 2.0 of "app" at /files/Setup.exe.
    void PublishInstaller();
    // Creates the window; `server` empty means the test server.
    void MakeWindow(const std::string& affinity = "", const std::string& server = "");
    // MakeWindow, then the window's start.
    bool StartWindow(const std::string& affinity = "");

    // Runs the window's timer step every 10 ms until `done` holds (`limit` at most);
    // answers done().
    bool TickUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = std::chrono::seconds(20));
    // Runs the timer step every 10 ms for `duration`.
    void TickFor(std::chrono::milliseconds duration);
    // Raises ProductChangedEvent for the product through the update manager, as the
    // manager's own steps do.
    void RaiseProductChanged();
    // Behind the window's back (it hears none of the status changes on the way): stops
    // the download and deletes its files, which leaves the product at "update needed".
    void StopAndDeleteDownload();

    ProductStatus Status();
    std::string Message();
    std::string Downloads(const std::string& name) const { return folder.File("state/updater/downloads/" + name); }

    const UpdateManager::ProductKey key{"app", "soft"};
    ScratchFolder folder;
    ScopedVariable stateFolder{"XDG_STATE_HOME", folder.File("state")};
    std::string record = folder.File("installer-arguments.txt");
    ScopedVariable recordFile{"ARGV_RECORD_FILE", record};
    ScopedVariable exitCode{"ARGV_EXIT_CODE", std::nullopt};
    LogRecorder log;
    TestHttpServer server;
    Updater::UpdaterLookAndFeel lookAndFeel;
    // The process's TLS set-up, made before the first window as the application does.
    std::unique_ptr<Poco::Korvane::SSLContextInitializer> tls;
    std::unique_ptr<Updater::UpdaterWindow> window;
};

}  // namespace Korvane::Testing
