#include "UpdaterProgressBar.h"

namespace Korvane::Updater {

UpdaterProgressBar::UpdaterProgressBar(double& progress) : juce::ProgressBar(progress), progress_(progress) {}

void UpdaterProgressBar::paint(juce::Graphics& g) {
    const double value = progress_;
    juce::String text;
    if (value >= 0.0 && value <= 1.0) {
        text << juce::roundToInt(value * 100.0) << '%';
    }
    getLookAndFeel().drawProgressBar(g, *this, getWidth(), getHeight(), value, text);
}

// Deliberately does not start the base class's animation timer.
void UpdaterProgressBar::visibilityChanged() {}

}  // namespace Korvane::Updater
