#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Korvane::Updater {

// The contrast ratio of two opaque colours as the web accessibility guidelines define
// it, (L1 + 0.05) / (L2 + 0.05) of their relative luminances, lighter first: from 1
// (equal) to 21 (black on white).
double ContrastRatio(juce::Colour a, juce::Colour b);

// Black or white, whichever has the higher contrast ratio with `background`: the
// colour text drawn over that background is given.
juce::Colour TextColourOn(juce::Colour background);

}  // namespace Korvane::Updater
