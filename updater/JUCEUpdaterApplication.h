#pragma once

#include "ProductRun.h"
#include "UpdaterLookAndFeel.h"
#include "UpdaterWindow.h"
#include "core/TlsSetUp.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Korvane::Updater {

// The application object JUCE drives: creates the look and feel and the "Auto Update"
// window from the parsed command line, and at shutdown records the run's outcome and
// decides, with the window, the relaunch and the exit code that the entry routine
// performs. Any number of updaters may run at once (one per product and user: the run
// holds the product's lock).
class JUCEUpdaterApplication : public juce::JUCEApplication {
public:
    // `run` is the command line, parsed before the GUI started, with the run's state.
    // Both `run` and `end`, which receives the decisions at shutdown, must outlive the
    // application object.
    JUCEUpdaterApplication(const ProductRun& run, RunEnd& end);
    ~JUCEUpdaterApplication() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    // Creates the look and feel and the window and starts the update; ends the run
    // (EndEarly) when the update cannot begin.
    void initialise(const juce::String& commandLine) override;
    // Records the outcome, decides the relaunch (the relaunch arguments unless an
    // installer asked for a restart) and the exit code, and destroys the window. While
    // an installer runs it instead logs that the installer keeps running and ends the
    // process at once (exit code 0, or Cancelled's), without the relaunch.
    void shutdown() override;
    void anotherInstanceStarted(const juce::String& commandLine) override;
    void systemRequestedQuit() override;
    void suspended() override;
    void resumed() override;

private:
    const ProductRun& run;
    RunEnd& end;
    // The process's TLS set-up, made right before the window's update manager.
    std::unique_ptr<UpdateManager::TlsSetUp> tls;
    std::unique_ptr<UpdaterWindow> mainWindow;
    std::unique_ptr<UpdaterLookAndFeel> lookAndFeel;
};

}  // namespace Korvane::Updater
