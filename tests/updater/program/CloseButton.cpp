/*
 * Polls the screen until the updater's window shows its close button, and gives up when the
 * program ends or the time is over.
 */
#include "CloseButton.h"

#include <thread>

namespace Korvane::Testing {

std::optional<ScreenArea> WaitForCloseButton(ChildProcess& program, const std::function<bool()>& ready,
                                             std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (program.Running() && std::chrono::steady_clock::now() < deadline) {
        const std::optional<ScreenArea> window = VisibleWindow("Auto Update");
        if (window && ready()) {
            // A window at x 100 and 500 wide is searched from x 540 to 600.
            if (auto cross = ColourBounds(CaptureScreen(), {window->x + window->width - 60, window->y, 60, 46}, 0x000000)) {
                return cross;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return std::nullopt;
}

}  // namespace Korvane::Testing
