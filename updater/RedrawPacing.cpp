#include "RedrawPacing.h"

#include <algorithm>

namespace Korvane::Updater {

void CapRefreshRates(juce::Array<juce::Displays::Display>& displays, double maxHz) {
    for (juce::Displays::Display& display : displays) {
        display.verticalFrequencyHz = std::min(display.verticalFrequencyHz.value_or(maxHz), maxHz);
    }
}

void PaceWindowRedraws() {
    // Desktop hands its display table out as const; the table itself is not.
    auto& displays = const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays());
    CapRefreshRates(displays.displays, kMaxRedrawsPerSecond);
}

}  // namespace Korvane::Updater
