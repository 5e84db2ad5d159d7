#pragma once

#include <chrono>
#include <functional>

namespace Korvane::Testing {

// Polls `condition` every few milliseconds until it holds or `limit` has passed;
// returns its last answer.
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace Korvane::Testing
