/*
 * Builds one updater window per test, steps it by hand and reads its state back. MakeWindow or
 * StartWindow comes first, because the stepping, event and status helpers all reach the panel or
 * update manager through `window`. No timer callback has to fire by itself: TickUntil calls it
 * directly, and TickFor is built on that.
 */
#include "UpdaterWindowFixture.h"

#include <thread>

namespace Korvane::Testing {

UpdaterWindowTest::UpdaterWindowTest() {
    lookAndFeel.setColour(juce::ProgressBar::foregroundColourId, juce::Colour(0xff00bcfa));
    juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel);
}

UpdaterWindowTest::~UpdaterWindowTest() {
    // The window goes first, while the TLS set-up and look and feel it was made under still exist.
    window.reset();
    tls.reset();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

void UpdaterWindowTest::PublishInstaller() {
    PublishProduct(server, "app", "2.0", "Setup.exe", ReadFile(ArgvRecorderPath()));
}

void UpdaterWindowTest::MakeWindow(const std::string& affinity, const std::string& serverUrl) {
    if (!tls) {
        tls = std::make_unique<Poco::Korvane::SSLContextInitializer>();
    }
    window = std::make_unique<Updater::UpdaterWindow>("app", serverUrl.empty() ? server.Url("") : serverUrl, affinity);
}

bool UpdaterWindowTest::StartWindow(const std::string& affinity) {
    MakeWindow(affinity);
    return window->Start();
}

bool UpdaterWindowTest::TickUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    // The condition is tested before each step, so one that already holds runs no tick. With a 200
    // ms limit, at most 20 ticks fit.
    while (!done() && std::chrono::steady_clock::now() < end) {
        window->timerCallback();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // Asked once more, so a condition met by the last tick before the deadline still counts.
    return done();
}

void UpdaterWindowTest::TickFor(std::chrono::milliseconds duration) {
    TickUntil([] { return false; }, duration);
}

void UpdaterWindowTest::RaiseProductChanged() {
    window->Manager().EventSource<UpdateManager::ProductChangedEvent>::Raise(UpdateManager::ProductChangedEvent{key});
}

void UpdaterWindowTest::StopAndDeleteDownload() {
    auto* listener = static_cast<IEventListener<UpdateManager::ProductChangedEvent>*>(window.get());
    UpdateManager::UpdateManager& manager = window->Manager();
    manager.RemoveListener(listener);
    manager.StopDownload(key);
    manager.Update();  // the stopped download becomes paused (or interrupted)
    manager.CancelDownload(key);
    // Changes made meanwhile are not replayed; RaiseProductChanged tells the window afterwards.
    manager.AddListener(listener);
}

UpdaterWindowTest::ProductStatus UpdaterWindowTest::Status() {
    return window->Manager().GetProduct(key).installer.status;
}

std::string UpdaterWindowTest::Message() {
    return window->Panel().MessageLabel().getText().toStdString();
}

}  // namespace Korvane::Testing
