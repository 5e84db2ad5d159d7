/*
 * Lays out the update window's message, bar and two buttons, and passes button clicks to the
 * actions given at construction. Values come in through the setters; the owner switches between
 * bar and buttons through the child accessors.
 */
#include "UpdaterPanel.h"

#include <algorithm>
#include <utility>

namespace Korvane::Updater {

UpdaterPanel::UpdaterPanel(const juce::String& name, std::function<void()> launchInstallerAction,
                           std::function<void()> quitAction)
    : juce::Component(name),
      messageLabel_("message", ""),
      progressBar_(progress_),
      launchInstallerButton_("Launch Installer"),
      quitButton_("Quit"),
      launchInstallerAction_(std::move(launchInstallerAction)),
      quitAction_(std::move(quitAction)) {
    messageLabel_.setJustificationType(juce::Justification::centred);
    for (juce::TextButton* button : {&launchInstallerButton_, &quitButton_}) {
        button->addListener(this);
        button->setColour(juce::TextButton::buttonColourId, juce::Colour(0xff47464d));
        button->setColour(juce::TextButton::textColourOffId, juce::Colour(0xffffffff));
        button->setColour(juce::TextButton::textColourOnId, juce::Colour(0xffffffff));
    }
    addAndMakeVisible(messageLabel_);
    addAndMakeVisible(progressBar_);
    // Added without being made visible, unlike the two above: the owner shows them when needed.
    addChildComponent(launchInstallerButton_);
    addChildComponent(quitButton_);
}

void UpdaterPanel::SetMessage(const std::string& text) {
    // The size is passed in bytes, as the UTF-8 decoding expects, not in characters.
    messageLabel_.setText(juce::String::fromUTF8(text.data(), static_cast<int>(text.size())),
                          juce::sendNotificationAsync);
}

void UpdaterPanel::SetProgress(double progress) {
    if (progress != progress_) {
        progress_ = progress;
        progressBar_.repaint();
    }
}

void UpdaterPanel::resized() {
    const int w = getWidth();
    const int h = getHeight();
    // At 400 by 150 the bar is 40 high, from y 85 to 125 and 350 wide. The buttons take y 95 to
    // 125, centred at a quarter and three quarters of the width, hence within the bar's place.
    const int barHeight = std::min(h / 2, 40);
    messageLabel_.setBounds(0, 0, w, h / 2);
    progressBar_.setBounds(25, h - barHeight - 25, w - 50, barHeight);
    launchInstallerButton_.setBounds(w / 4 - 55, h - 55, 110, 30);
    quitButton_.setBounds(3 * w / 4 - 55, h - 55, 110, 30);
    messageLabel_.setFont(juce::Font(20.0f, juce::Font::plain));
}

void UpdaterPanel::buttonClicked(juce::Button* button) {
    // The action is tested first because calling an empty std::function throws.
    if (button == &launchInstallerButton_ && launchInstallerAction_) {
        launchInstallerAction_();
    } else if (button == &quitButton_ && quitAction_) {
        quitAction_();
    }
}

}  // namespace Korvane::Updater
