#include "JUCEUpdaterApplication.h"

#include "RedrawPacing.h"

#include <cstdio>
#include <cstdlib>

namespace Korvane::Updater {

JUCEUpdaterApplication::JUCEUpdaterApplication(const CommandLineOptions& options) : options(options) {}

JUCEUpdaterApplication::~JUCEUpdaterApplication() = default;

const juce::String JUCEUpdaterApplication::getApplicationName() { return "Updater"; }

const juce::String JUCEUpdaterApplication::getApplicationVersion() { return "2.1.0.1400"; }

bool JUCEUpdaterApplication::moreThanOneInstanceAllowed() { return true; }

void JUCEUpdaterApplication::initialise(const juce::String&) {
    PaceWindowRedraws();
    lookAndFeel = std::make_unique<UpdaterLookAndFeel>();
    lookAndFeel->setColour(juce::ProgressBar::foregroundColourId, juce::Colour(0xff00bcfa));
    juce::LookAndFeel::setDefaultLookAndFeel(lookAndFeel.get());
    mainWindow = std::make_unique<UpdaterWindow>(options.sku, options.server, options.affinity);
    if (!mainWindow->Start()) {
        // The update cannot begin: end at once, before any window is shown.
        std::fflush(nullptr);
        std::_Exit(1);
    }
}

void JUCEUpdaterApplication::shutdown() {
    if (mainWindow) {
        g_relaunchRequested = mainWindow->Relaunch();
    }
    mainWindow.reset();
    juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
}

void JUCEUpdaterApplication::anotherInstanceStarted(const juce::String&) {}

void JUCEUpdaterApplication::systemRequestedQuit() { quit(); }

void JUCEUpdaterApplication::suspended() {}

void JUCEUpdaterApplication::resumed() {}

}  // namespace Korvane::Updater
