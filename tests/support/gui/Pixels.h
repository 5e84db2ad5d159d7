#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <functional>
#include <ostream>
#include <string>

namespace juce {

// GoogleTest prints colours as ARGB hex.
inline void PrintTo(const Colour& colour, std::ostream* out) {
    *out << "0x" << colour.toDisplayString(true).toLowerCase().toStdString();
}

}  // namespace juce

namespace Korvane::Testing {

// Bounds of the pixels inside `area` that differ from `background`; empty when none do.
juce::Rectangle<int> InkBounds(const juce::Image& image, juce::Colour background, juce::Rectangle<int> area);

// Whether any, or every, pixel inside `area` passes `test`.
bool AnyPixel(const juce::Image& image, juce::Rectangle<int> area, const std::function<bool(juce::Colour)>& test);
bool EveryPixel(const juce::Image& image, juce::Rectangle<int> area, const std::function<bool(juce::Colour)>& test);

// Runs the JUCE message loop in short slices until `done` answers true, for `limit`
// at most; answers done().
bool PumpMessagesUntil(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::milliseconds(2000));

// Saves `image` as `name` (PNG) in the folder named by $UPDATER_SCREENSHOT_DIR, when set.
void SaveScreenshotIfAsked(const juce::Image& image, const std::string& name);

}  // namespace Korvane::Testing
