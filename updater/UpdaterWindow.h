#pragma once

#include "UpdaterPanel.h"
#include "core/UpdateManager.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <string>

namespace Korvane::Updater {

// The "Auto Update" window and the driver of the whole update: it owns the update
// manager, registers the one product of the command line, starts its download,
// follows its status through ProductChangedEvent and a 50 ms timer, starts the silent
// install, shows progress and messages, and asks the application to quit when the
// update has completed (setting the relaunch flag) or failed. Message thread only.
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
    // its normalised spelling (NormalisedServerAddress). A non-empty
    // `affinity` is sent in the affinity header with every resources request.
    UpdaterWindow(const std::string& sku, const std::string& server, const std::string& affinity);
    ~UpdaterWindow() override;

    // Registers the product, starts its download from zero, shows the window and starts
    // the timer. False, with the window not shown, when the update cannot begin (the
    // caller ends the process with exit code 1).
    bool Start();

    // Asks the application to quit.
    void closeButtonPressed() override;
    void OnEvent(const UpdateManager::ProductChangedEvent& event) override;
    void timerCallback() override;
    // The "Launch Installer" action: refreshes the product in the background and, at
    // the first tick after the server's answer is applied, runs the installer with its
    // own user interface. A press while that is pending changes nothing.
    void LaunchInstaller();
    // Whether a "Launch Installer" press waits for its refresh.
    bool LaunchPending() const { return launchPending; }

    // Whether the product is to be started again after the updater ends.
    bool Relaunch() const { return relaunch; }
    // The installer file while the install thread runs the product's install; nothing
    // otherwise.
    std::optional<std::string> RunningInstaller();

    UpdaterPanel& Panel() { return panel; }
    UpdateManager::UpdateManager& Manager() { return updateManager; }
    SecondaryWindow& LogWindow() { return logWindow; }
    bool Finished() const { return finished; }

private:
    void ShowInstallFailed();
    // Runs the installer asked for by "Launch Installer" once its refresh is applied.
    void LaunchWhenRefreshed();
    void ProductMissing();

    UpdaterPanel panel;
    SecondaryWindow logWindow;
    UpdateManager::UpdateManager updateManager;
    bool finished = false;
    UpdateManager::ProductKey productKey;
    bool relaunch = false;
    bool installLaunched = false;
    bool launchPending = false;
    int retryCount = 0;
};

}  // namespace Korvane::Updater
