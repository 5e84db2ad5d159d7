#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace Korvane::Testing {

// A rectangle on the screen, in pixels.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// A picture of the X screen: 8-bit RGB triples, row by row.
struct ScreenImage {
    int width = 0;
    int height = 0;
    std::string rgb;

    // The pixel as 0xRRGGBB; `x` and `y` must lie inside.
    std::uint32_t Pixel(int x, int y) const;
};

// The screen of $DISPLAY, taken with ImageMagick's import; an empty picture when that fails.
ScreenImage CaptureScreen();

// Bounds of the pixels inside `area` (clipped to the picture) whose colour is `rgb`;
// empty when there are none.
std::optional<ScreenArea> ColourBounds(const ScreenImage& image, const ScreenArea& area, std::uint32_t rgb);

// Whether every pixel inside `area` has the colour `rgb`.
bool Uniform(const ScreenImage& image, const ScreenArea& area, std::uint32_t rgb);

// Position and size of the visible top-level window titled exactly `title`, as
// xdotool finds it; empty when there is none.
std::optional<ScreenArea> VisibleWindow(const std::string& title);

// Moves the pointer to (x, y) (xdotool); false when xdotool fails.
bool MovePointerTo(int x, int y);

// Clicks the left button where the pointer is (xdotool); false when xdotool fails.
// (ClickAt waits for the pointer to move, which it does not when already there.)
bool ClickAtPointer();

// Moves the pointer to (x, y) and clicks the left button there (xdotool); false when
// xdotool fails.
bool ClickAt(int x, int y);

}  // namespace Korvane::Testing
