#pragma once

#include "ChildProcess.h"
#include "Screen.h"

#include <chrono>
#include <functional>
#include <optional>

namespace Korvane::Testing {

// Reads the screen every 100 ms while `program` runs, for at most `limit`, until
// `ready` holds and the "Auto Update" window shows its close button (the black cross
// at the right end of the 46 px title bar); the cross's bounds, or nothing.
std::optional<ScreenArea> WaitForCloseButton(ChildProcess& program, const std::function<bool()>& ready,
                                             std::chrono::milliseconds limit);

}  // namespace Korvane::Testing
