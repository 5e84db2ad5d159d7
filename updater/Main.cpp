// The updater's entry routine: command line, the JUCE application life cycle, then the
// relaunch of the product.
#include "CommandLine.h"
#include "DeploymentSettings.h"
#include "JUCEUpdaterApplication.h"
#include "Log.h"
#include "LogSettings.h"
#include "Utf8Paths.h"
#include "platform/Display.h"

#include <cstdlib>
#include <iostream>

namespace {

// What the application object is made from, and what it decides at its shutdown: JUCE
// makes the object through a plain function and destroys it before its main returns.
Korvane::Updater::CommandLineOptions g_options;
Korvane::Updater::RelaunchRequest g_relaunch;

juce::JUCEApplicationBase* CreateApplication() {
    return new Korvane::Updater::JUCEUpdaterApplication(g_options, g_relaunch);
}

}  // namespace

int main(int argc, char* argv[]) {
    Korvane::UseUtf8Paths();
    if (const char* settings = std::getenv("UPDATER_LOG")) {
        Korvane::ApplyLogSettings(settings);
    }
    if (Korvane::Updater::TrustedKeys().empty()) {
        Korvane::Log("update_manager", LOG_WARNING,
                     "This updater was built without trusted keys: releases are not authenticated");
    }
    // Parsed before the GUI starts, so that a bad command line gets its usage text
    // even where no display is available.
    g_options = Korvane::Updater::ParseCommandLine();
    if (!Korvane::Platform::DisplayAvailable()) {
        std::cerr << "updater: cannot open a display; the update window needs one (is DISPLAY set?)" << std::endl;
        return 1;
    }
    juce::JUCEApplicationBase::createInstance = &CreateApplication;
    juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
    Korvane::Updater::Relaunch(g_relaunch);
    CLog::Instance();
    CLog::Destroy();
    return 0;
}
