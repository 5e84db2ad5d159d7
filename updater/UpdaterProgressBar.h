#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Korvane::Updater {

// A progress bar that draws the value it is bound to as it stands at paint time and
// keeps no timer of its own (JUCE's bar polls its value every 30 ms and eases toward
// it, which wakes an idle window about 33 times a second). Whoever changes the value
// calls repaint(). A value from 0 to 1 is drawn with its percentage, any other value
// without text; the look and feel draws it.
class UpdaterProgressBar : public juce::ProgressBar {
public:
    // `progress` must outlive the bar.
    explicit UpdaterProgressBar(double& progress);

protected:
    void paint(juce::Graphics& g) override;
    void visibilityChanged() override;

private:
    const double& progress_;
};

}  // namespace Korvane::Updater
