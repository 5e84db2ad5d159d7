/*
 * Rescales the system clock's time since its epoch, cutting off whatever is finer than one tick.
 */
#include "Clock.h"

#include <chrono>

namespace Korvane {

std::int64_t SystemTicks() {
    using Ticks = std::chrono::duration<std::int64_t, std::ratio<1, 10000000>>;
    return std::chrono::duration_cast<Ticks>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace Korvane
