#pragma once

#include "UpdaterProgressBar.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <string>

namespace Korvane::Updater {

// The content of the "Auto Update" window: a centred one-line message, a progress bar,
// and the "Launch Installer" and "Quit" buttons, which start hidden and overlap the
// bar. The panel decides nothing: its owner writes the message and the progress,
// shows and hides the children, and supplies what the buttons do. Message thread only.
class UpdaterPanel : public juce::Component, public juce::Button::Listener {
public:
    // An empty action leaves its button without effect.
    UpdaterPanel(const juce::String& name, std::function<void()> launchInstallerAction,
                 std::function<void()> quitAction);

    // Shows `text` (UTF-8); the label announces the change asynchronously.
    void SetMessage(const std::string& text);

    // What the bar shows: a value from 0 to 1 as a fraction with its percentage, any
    // other value (-1 while an install starts) as an empty bar without text. The bar
    // is redrawn only when the value changes.
    void SetProgress(double progress);
    double Progress() const { return progress_; }

    juce::Label& MessageLabel() { return messageLabel_; }
    juce::ProgressBar& Bar() { return progressBar_; }
    juce::TextButton& LaunchInstallerButton() { return launchInstallerButton_; }
    juce::TextButton& QuitButton() { return quitButton_; }

    void resized() override;
    void buttonClicked(juce::Button* button) override;

private:
    double progress_ = 0.0;  // declared before the bar, which holds a reference to it
    juce::Label messageLabel_;
    UpdaterProgressBar progressBar_;
    juce::TextButton launchInstallerButton_;
    juce::TextButton quitButton_;
    std::function<void()> launchInstallerAction_;
    std::function<void()> quitAction_;
};

}  // namespace Korvane::Updater
