#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Korvane::Updater {

// How often the updater's windows are redrawn at most: their content changes at most
// once per 50 ms timer tick, so faster redraws would show nothing new.
constexpr double kMaxRedrawsPerSecond = 20.0;

// Caps each display's refresh rate at `maxHz`; a display that reports no rate gets
// `maxHz`.
void CapRefreshRates(juce::Array<juce::Displays::Display>& displays, double maxHz);

// Paces the redraws of the windows created from now on to kMaxRedrawsPerSecond. JUCE's
// X11 windows repaint from a timer that runs at their display's refresh rate, 100 Hz
// when the display reports none (Xvfb), and that timer keeps running while nothing
// changes; capping the rates JUCE read from the displays slows that timer. A display
// reconfiguration while the program runs restores JUCE's own pacing. Message thread.
void PaceWindowRedraws();

}  // namespace Korvane::Updater
