#pragma once

#include <Poco/Timespan.h>

#include <chrono>
#include <cstdint>

namespace Korvane::UpdateManager {

// The clock of one request: an optional deadline for all of it, and a least number of
// body bytes that must arrive within each window of time. The web client asks it how
// long the next read may wait and whether the request must end. Used by one thread.
class TransferPace {
public:
    using Clock = std::chrono::steady_clock;

    // Starts a request now: it must end within `total` (no deadline when 0), and its
    // body must bring `leastBytes` within every `window` (no such rule when `window`
    // is 0). The first window starts now.
    void Start(std::chrono::milliseconds total, std::int64_t leastBytes, std::chrono::milliseconds window);
    // Counts body bytes received.
    void Count(std::int64_t bytes);
    // `normal` cut to the time left before the deadline or, while the current window
    // has not brought its bytes, before the window ends; at least 1 ms.
    Poco::Timespan Wait(const Poco::Timespan& normal) const;
    // Why the request must end now: "deadline passed" or "too slow"; null when it may
    // go on. A window that brought its bytes is followed by the next one.
    const char* Check();

private:
    bool hasDeadline_ = false;
    Clock::time_point deadline_;
    std::int64_t leastBytes_ = 0;
    Clock::duration window_{0};
    Clock::time_point windowEnd_;
    std::int64_t windowBytes_ = 0;
};

}  // namespace Korvane::UpdateManager
