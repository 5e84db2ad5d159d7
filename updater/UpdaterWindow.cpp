#include "UpdaterWindow.h"

#include "DeploymentSettings.h"
#include "Resources.h"

namespace Korvane::Updater {

namespace {

constexpr int kWidth = 500;
constexpr int kHeight = 120;
constexpr int kTitleBarHeight = 46;
constexpr int kTimerMs = 50;
// The panel's value for a progress that is not known: an empty bar without text.
constexpr double kUnknownProgress = -1.0;

}  // namespace

UpdaterWindow::SecondaryWindow::SecondaryWindow()
    : DocumentWindow("Log window", juce::Colour(0xffffffff), DocumentWindow::allButtons, true) {}

void UpdaterWindow::SecondaryWindow::closeButtonPressed() { setVisible(false); }

UpdaterWindow::UpdaterWindow(const std::string& sku, const std::string& server, const std::string& affinity,
                             const std::string& installedVersion)
    : DocumentWindow("Auto Update", juce::Colour(0xffd3d3d3), DocumentWindow::closeButton, true),
      panel("main", [this] { LaunchInstaller(); }, [this] { closeButtonPressed(); }),
      updateManager("", ResourcesServer(server)),
      engine(updateManager),
      driver(engine, UpdateManager::ProductKey{sku, "soft"}),
      installedVersion(installedVersion) {
    ApplyDeploymentSettings(updateManager, affinity);
    // The program's configuration (program data folder, module, product name), logged
    // once on "description".
    Resources::Instance();
}

UpdaterWindow::~UpdaterWindow() {
    stopTimer();
    updateManager.RemoveListener(this);
    clearContentComponent();
}

bool UpdaterWindow::Start() {
    panel.setBounds(0, 0, kWidth, kHeight);
    setBackgroundColour(juce::Colour(0xfff7f7f7));
    updateManager.AddListener(this);
    if (!driver.Start(installedVersion)) {
        return false;
    }
    Render();
    setUsingNativeTitleBar(false);
    setTitleBarHeight(kTitleBarHeight);
    if (juce::Button* close = getCloseButton()) {
        close->setLookAndFeel(&juce::LookAndFeel::getDefaultLookAndFeel());
    }
    centreWithSize(kWidth, kHeight);
    setTitleBarTextCentred(true);
    setVisible(true);
    setContentNonOwned(&panel, true);
    toFront(true);
    setAlwaysOnTop(true);
    startTimer(kTimerMs);
    return true;
}

void UpdaterWindow::closeButtonPressed() { juce::JUCEApplicationBase::quit(); }

void UpdaterWindow::OnEvent(const UpdateManager::ProductChangedEvent&) {
    driver.ProductChanged();
    Render();
}

void UpdaterWindow::timerCallback() {
    driver.Tick();
    Render();
    if (driver.Snapshot().finished) {
        return;
    }
    // JUCE's Windows peers paint what changed only when the display signals its
    // vertical blank, which some displays never do (Wine's, for one): the tick paints
    // it. Its X11 peers paint from a timer of their own.
    static const bool paintsOnVerticalBlank =
        (juce::SystemStats::getOperatingSystemType() & juce::SystemStats::Windows) != 0;
    if (juce::ComponentPeer* peer = getPeer(); peer != nullptr && paintsOnVerticalBlank) {
        peer->performAnyPendingRepaintsNow();
    }
}

void UpdaterWindow::LaunchInstaller() {
    driver.LaunchInstaller();
    Render();
}

void UpdaterWindow::Render() {
    const UpdateSnapshot& shown = driver.Snapshot();
    panel.SetMessage(shown.message);
    panel.SetProgress(shown.progress.value_or(kUnknownProgress));
    panel.Bar().setVisible(shown.barVisible);
    panel.LaunchInstallerButton().setVisible(shown.buttonsVisible);
    panel.QuitButton().setVisible(shown.buttonsVisible);
    // Only dropped here: the window goes on top when it is shown.
    if (!shown.alwaysOnTop && isAlwaysOnTop()) {
        setAlwaysOnTop(false);
    }
    if (shown.finished) {
        closeButtonPressed();
    }
}

}  // namespace Korvane::Updater
