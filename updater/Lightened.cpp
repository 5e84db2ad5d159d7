/*
 * Brightens a colour by scaling each channel's distance from 255, alpha unchanged: with factor
 * 0.5, 55 becomes 155.
 */
#include "Lightened.h"

namespace Korvane::Updater {

juce::Colour Lightened(juce::Colour colour, float factor) {
    const auto lighten = [factor](juce::uint8 value) {
        // A factor from 0 to 1 keeps the result within 0 to 255; the cast drops the fraction.
        return static_cast<juce::uint8>(255.0f - static_cast<float>(255 - value) * factor);
    };
    return juce::Colour(lighten(colour.getRed()), lighten(colour.getGreen()), lighten(colour.getBlue()),
                        colour.getAlpha());
}

}  // namespace Korvane::Updater
