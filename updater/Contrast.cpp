/*
 * Chooses black or white text by contrast: each colour channel is made linear, a weighted sum
 * gives the luminance, and two luminances give the ratio. Alpha plays no part.
 */
#include "Contrast.h"

#include <algorithm>
#include <cmath>

namespace Korvane::Updater {

namespace {

double Linear(juce::uint8 channel) {
    const double value = channel / 255.0;
    // Channel 10 (0.0392) still takes the straight part, 11 (0.0431) the power curve.
    return value <= 0.03928 ? value / 12.92 : std::pow((value + 0.055) / 1.055, 2.4);
}

double RelativeLuminance(juce::Colour colour) {
    return 0.2126 * Linear(colour.getRed()) + 0.7152 * Linear(colour.getGreen()) + 0.0722 * Linear(colour.getBlue());
}

}  // namespace

double ContrastRatio(juce::Colour a, juce::Colour b) {
    const double first = RelativeLuminance(a);
    const double second = RelativeLuminance(b);
    return (std::max(first, second) + 0.05) / (std::min(first, second) + 0.05);
}

juce::Colour TextColourOn(juce::Colour background) {
    const juce::Colour black(0xff000000);
    const juce::Colour white(0xffffffff);
    // Grey 128 gives about 5.3 for black and 3.9 for white, so black; a tie also goes to black.
    return ContrastRatio(black, background) >= ContrastRatio(white, background) ? black : white;
}

}  // namespace Korvane::Updater
