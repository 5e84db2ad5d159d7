/*
 * Polls a condition every 5 ms against a steady-clock deadline, and asks a last time once the
 * deadline has passed before giving up.
 */
#include "WaitUntil.h"

#include <thread>

namespace Korvane::Testing {

bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return condition();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

}  // namespace Korvane::Testing
