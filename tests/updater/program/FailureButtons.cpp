/*
 * Polls the screen for the two buttons of a failed install, keeping what each pass finds in one
 * result.
 */
#include "FailureButtons.h"

#include <thread>

namespace Korvane::Testing {

FailureButtons WaitForFailureButtons(ChildProcess& program, std::chrono::milliseconds limit) {
    FailureButtons seen;
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (program.Running() && std::chrono::steady_clock::now() < deadline) {
        // A pass that finds no window clears only this field; the screen and the button bounds
        // stay as the pass before left them.
        seen.window = VisibleWindow("Auto Update");
        if (seen.window) {
            const ScreenArea& window = *seen.window;
            seen.screen = CaptureScreen();
            // At an odd width the right half gets the extra column: 501 splits into 250 and 251.
            const int half = window.width / 2;
            seen.launchInstaller = ColourBounds(seen.screen, {window.x, window.y, half, window.height}, kButtonColour);
            seen.quit =
                ColourBounds(seen.screen, {window.x + half, window.y, window.width - half, window.height}, kButtonColour);
            if (seen.launchInstaller && seen.quit) {
                break;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return seen;
}

}  // namespace Korvane::Testing
