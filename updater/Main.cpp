// The updater's entry routine: command line, the product's lock, then either the check
// or the JUCE application life cycle, then the relaunch of the product.
#include "DeploymentSettings.h"
#include "JUCEUpdaterApplication.h"
#include "Log.h"
#include "LogSettings.h"
#include "OutcomeReports.h"
#include "ProductRun.h"
#include "Utf8Paths.h"
#include "platform/Display.h"
#include "platform/Process.h"

#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

namespace {

// What the application object is made from, and what it decides at its shutdown: JUCE
// makes the object through a plain function and destroys it before its main returns.
Korvane::Updater::ProductRun g_run;
Korvane::Updater::RunEnd g_end;

juce::JUCEApplicationBase* CreateApplication() {
    return new Korvane::Updater::JUCEUpdaterApplication(g_run, g_end);
}

}  // namespace

int main(int argc, char* argv[]) {
    Korvane::UseUtf8Paths();
    // A run's outcome report, sent by a process of its own (SendOutcomeReport).
    if (const std::vector<std::string> arguments = Korvane::Platform::ProgramArguments();
        arguments.size() == 3 && arguments[1] == Korvane::Updater::kSendReportOption) {
        return Korvane::Updater::SendOutcomeReportNow(arguments[2]) ? 0 : 1;
    }
    if (const char* settings = std::getenv("UPDATER_LOG")) {
        Korvane::ApplyLogSettings(settings);
    }
    if (Korvane::Updater::TrustedKeys().empty()) {
        Korvane::Log("update_manager", LOG_WARNING,
                     "This updater was built without trusted keys: releases are not authenticated");
    }
    // Parsed before the GUI starts, so that a bad command line gets its usage text
    // even where no display is available.
    g_run.options = Korvane::Updater::ParseCommandLine();
    if (const std::optional<int> exitCode = Korvane::Updater::TakeProductLock(g_run)) {
        return *exitCode;
    }
    if (const std::optional<int> exitCode = Korvane::Updater::EndIfServerAskedToWait(g_run)) {
        return *exitCode;
    }
    if (g_run.options.check) {
        return Korvane::Updater::CheckForUpdate(g_run);
    }
    if (!Korvane::Platform::DisplayAvailable()) {
        std::cerr << "updater: cannot open a display; the update window needs one (is DISPLAY set?)" << std::endl;
        return 1;
    }
    juce::JUCEApplicationBase::createInstance = &CreateApplication;
    juce::JUCEApplicationBase::main(argc, const_cast<const char**>(argv));
    Korvane::Updater::Relaunch(g_end.relaunch);
    CLog::Instance();
    CLog::Destroy();
    return g_end.exitCode;
}
