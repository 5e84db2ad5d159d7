#pragma once

#include "UpdateDriver.h"
#include "UpdateManagerEngine.h"
#include "UpdaterPanel.h"
#include "core/UpdateManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <string>

namespace Korvane::Updater {

// The "Auto Update" window: it owns the update manager and the driver of the one
// product of the command line, hands the driver the manager's ProductChangedEvent, a
// 50 ms tick and the "Launch Installer" press, shows the driver's snapshot in its panel
// after each, and asks the application to quit once the snapshot says the update has
// finished. Message thread only.
class UpdaterWindow : public juce::DocumentWindow,
                      public IEventListener<UpdateManager::ProductChangedEvent>,
                      public juce::Timer {
public:
    // The hidden "Log window": exists on the desktop, never shown by the updater;
    // closing it only hides it.
    class SecondaryWindow : public juce::DocumentWindow {
    public:
        SecondaryWindow();
        void closeButtonPressed() override;
    };

    // `server` empty means the built-in default resources server; either is used in
    // its normalised spelling (NormalisedServerAddress). A non-empty `affinity` is sent
    // in the affinity header with every resources request, and names the release
    // channel followed where a product offers it. `installedVersion` is what the
    // product has installed: a release not newer is not installed.
    UpdaterWindow(const std::string& sku, const std::string& server, const std::string& affinity,
                  const std::string& installedVersion = "0.0");
    ~UpdaterWindow() override;

    // Starts the update (UpdateDriver::Start), shows the window and starts the timer.
    // Up to date, the window shows so and closes at the timer's first step.
    // False, with the window not shown, when the update cannot begin (the caller ends
    // the process with exit code 1).
    bool Start();

    // Asks the application to quit.
    void closeButtonPressed() override;
    void OnEvent(const UpdateManager::ProductChangedEvent& event) override;
    void timerCallback() override;
    // The "Launch Installer" action (UpdateDriver::LaunchInstaller).
    void LaunchInstaller();
    // Whether a "Launch Installer" press waits for its refresh.
    bool LaunchPending() const { return driver.LaunchPending(); }

    // Whether the product is to be started again after the updater ends.
    bool Relaunch() const { return driver.Relaunch(); }
    // How the update ended so far (UpdateDriver::Record).
    RunRecord Record() const { return driver.Record(); }
    // The installer file while the install thread runs the product's install; nothing
    // otherwise.
    std::optional<std::string> RunningInstaller() const { return driver.RunningInstaller(); }

    UpdaterPanel& Panel() { return panel; }
    UpdateManager::UpdateManager& Manager() { return updateManager; }
    SecondaryWindow& LogWindow() { return logWindow; }
    bool Finished() const { return driver.Snapshot().finished; }

private:
    // Shows the driver's snapshot in the panel; quits once it says the update has
    // finished.
    void Render();

    UpdaterPanel panel;
    SecondaryWindow logWindow;
    UpdateManager::UpdateManager updateManager;
    UpdateManagerEngine engine;
    UpdateDriver driver;
    const std::string installedVersion;
};

}  // namespace Korvane::Updater
