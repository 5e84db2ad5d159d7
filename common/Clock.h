#pragma once

#include <cstdint>

namespace Korvane {

// The system clock (not a monotonic one) as a count of 100-nanosecond ticks.
std::int64_t SystemTicks();

}  // namespace Korvane
