/*
 * Paints a shape centred in the button and scaled to its smaller side, with colour and size
 * showing the mouse state.
 */
#include "UpdaterCloseButton.h"

#include "Lightened.h"

#include <algorithm>

namespace Korvane::Updater {

UpdaterCloseButton::UpdaterCloseButton(const juce::String& name, const juce::Path& shape)
    : juce::Button(name), shape_(shape) {
    // The cross's two bars overlap in the middle: non-zero winding keeps the crossing filled.
    shape_.setUsingNonZeroWinding(true);
}

void UpdaterCloseButton::paintButton(juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                     bool shouldDrawButtonAsDown) {
    const float width = static_cast<float>(getWidth());
    const float height = static_cast<float>(getHeight());
    const float size = std::min(width * 0.5f, height * 0.5f);
    const float centreX = width * 0.5f;
    const float centreY = height * 0.5f;
    // The offset is half the side, which centres the square. A 40 by 30 button gives size 15, so a
    // side of 10.725 starting 5.3625 before the centre; pressed, the side is 9.9.
    const float side = (shouldDrawButtonAsDown ? 0.66f : 0.715f) * size;
    const float offset = (shouldDrawButtonAsDown ? 0.33f : 0.3575f) * size;

    const juce::Colour black(0xff000000);
    g.setColour(shouldDrawButtonAsHighlighted ? Lightened(black, 0.625f) : black);

    // An empty shape has no extent to scale from, so it must not reach the transform.
    if (g.isClipEmpty() || shape_.isEmpty()) {
        return;
    }
    g.fillPath(shape_, shape_.getTransformToScaleToFit(centreX - offset, centreY - offset, side, side, true));
}

}  // namespace Korvane::Updater
