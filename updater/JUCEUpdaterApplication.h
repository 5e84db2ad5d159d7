#pragma once

#include "CommandLine.h"
#include "UpdaterLookAndFeel.h"
#include "UpdaterWindow.h"
#include "core/TlsSetUp.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Korvane::Updater {

// The application object JUCE drives: creates the look and feel and the "Auto Update"
// window from the parsed command line, and at shutdown decides, with the window, the
// relaunch that the entry routine performs. Any number of updaters may run at once.
class JUCEUpdaterApplication : public juce::JUCEApplication {
public:
    // `options` is the command line, parsed before the GUI started. `relaunch`, which
    // must outlive the application object, receives the decision at shutdown.
    JUCEUpdaterApplication(const CommandLineOptions& options, RelaunchRequest& relaunch);
    ~JUCEUpdaterApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    // Creates the look and feel and the window and starts the update; ends the
    // process with exit code 1 when the update cannot begin.
    void initialise(const juce::String& commandLine) override;
    // Decides the relaunch (the relaunch arguments when the window's update completed)
    // and destroys the window. While an installer runs it instead logs that the
    // installer keeps running and ends the process at once with exit code 0, without
    // the relaunch.
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    void suspended() override;
    void resumed() override;

private:
    CommandLineOptions options;
    RelaunchRequest& relaunch;
    // The process's TLS set-up, made right before the window's update manager.
    std::unique_ptr<UpdateManager::TlsSetUp> tls;
    std::unique_ptr<UpdaterWindow> mainWindow;
    std::unique_ptr<UpdaterLookAndFeel> lookAndFeel;
};

}  // namespace Korvane::Updater
