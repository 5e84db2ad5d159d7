#pragma once

#include <juce_graphics/juce_graphics.h>

namespace Korvane::Updater {

// `colour` moved toward white: each of red, green and blue v becomes
// 255 - (255 - v) * factor, truncated; alpha is kept. `factor` lies in 0..1
// (1 keeps the colour, 0 gives white).
juce::Colour Lightened(juce::Colour colour, float factor);

}  // namespace Korvane::Updater
