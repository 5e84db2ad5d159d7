#pragma once

#include "ChildProcess.h"
#include "Screen.h"

#include <chrono>
#include <cstdint>
#include <optional>

namespace Korvane::Testing {

// The fill colour of the window's buttons.
constexpr std::uint32_t kButtonColour = 0x47464d;

// The "Auto Update" window as a failed install leaves it: the screen it was read
// from, and the bounds of the button colour in its left half ("Launch Installer")
// and its right half ("Quit").
struct FailureButtons {
    std::optional<ScreenArea> window;
    std::optional<ScreenArea> launchInstaller;
    std::optional<ScreenArea> quit;
    ScreenImage screen;
};

// Reads the screen every 100 ms while `program` runs, for at most `limit`, until the
// window shows both buttons; what it saw last.
FailureButtons WaitForFailureButtons(ChildProcess& program, std::chrono::milliseconds limit);

}  // namespace Korvane::Testing
