#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Korvane::Updater {

// The flat close button of the updater's title bars: its shape (a cross) filled in
// black, dark grey while the mouse is over it, slightly smaller while pressed, on no
// background of its own.
class UpdaterCloseButton : public juce::Button {
public:
    UpdaterCloseButton(const juce::String& name, const juce::Path& shape);

    void paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

private:
    juce::Path shape_;
};

}  // namespace Korvane::Updater
