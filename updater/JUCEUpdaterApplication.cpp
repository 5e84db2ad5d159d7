#include "JUCEUpdaterApplication.h"

#include "Log.h"
#include "RedrawPacing.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

namespace Korvane::Updater {

namespace {

const char* const kChannel = "update_manager";

}  // namespace

JUCEUpdaterApplication::JUCEUpdaterApplication(const ProductRun& run, RunEnd& end) : run(run), end(end) {}

JUCEUpdaterApplication::~JUCEUpdaterApplication() = default;

const juce::String JUCEUpdaterApplication::getApplicationName() { return "Updater"; }

const juce::String JUCEUpdaterApplication::getApplicationVersion() { return "2.1.0.1400"; }

bool JUCEUpdaterApplication::moreThanOneInstanceAllowed() { return true; }

void JUCEUpdaterApplication::initialise(const juce::String&) {
    PaceWindowRedraws();
    lookAndFeel = std::make_unique<UpdaterLookAndFeel>();
    lookAndFeel->setColour(juce::ProgressBar::foregroundColourId, juce::Colour(0xff00bcfa));
    juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
    tls = std::make_unique<UpdateManager::TlsSetUp>();
    const CommandLineOptions& options = run.options;
    mainWindow =
        std::make_unique<UpdaterWindow>(options.sku, options.server, options.affinity, options.installedVersion);
    if (!mainWindow->Start()) {
        // The update cannot begin: end at once, before any window is shown.
        EndEarly(run, mainWindow->Record());
    }
}

void JUCEUpdaterApplication::shutdown() {
    if (mainWindow) {
        const RunRecord record = mainWindow->Record();
        RecordOutcome(run, record);
        end.exitCode = ExitCode(run, record.outcome, 0);
        if (const std::optional<std::string> installer = mainWindow->RunningInstaller()) {
            // Ending the update manager waits for its install thread, which waits for the
            // installer, for ever when it hangs; stopping an installer half-way is what
            // breaks products. So the installer is left to finish on its own and the
            // process ends here, without the relaunch.
            Log(kChannel, LOG_WARNING, "Closed during the install; the installer ", *installer, " keeps running");
            std::fflush(nullptr);
            std::_Exit(end.exitCode);
        }
        if (mainWindow->Relaunch()) {
            end.relaunch = run.options.relaunchArguments;
        }
    }
    mainWindow.reset();
    tls.reset();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

void JUCEUpdaterApplication::anotherInstanceStarted(const juce::String&) {}

void JUCEUpdaterApplication::systemRequestedQuit() { quit(); }

void JUCEUpdaterApplication::suspended() {}

void JUCEUpdaterApplication::resumed() {}

}  // namespace Korvane::Updater
