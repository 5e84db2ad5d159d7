#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Korvane::Updater {

// The updater's flat appearance: JUCE's V3 look except for four drawings. Document
// windows get a flat title bar with the title centred on the window and a flat close
// button (UpdaterCloseButton); progress bars are flat, with the percentage in black
// over the filled part and, over the rest, in black or white, whichever contrasts more
// with the bar's background; buttons get a flat rounded
// background that lightens while hovered or pressed. Message thread only, like all
// JUCE drawing.
class UpdaterLookAndFeel : public juce::LookAndFeel_V3 {
public:
    void drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g, int w, int h, int titleSpaceX,
                                    int titleSpaceW, const juce::Image* icon, bool drawTitleTextOnLeft) override;
    // A new UpdaterCloseButton named "close" for the close type; V3's buttons otherwise.
    juce::Button* createDocumentWindowButton(int buttonType) override;

    void drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height, double progress,
                         const juce::String& textToShow) override;

    void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
};

}  // namespace Korvane::Updater
