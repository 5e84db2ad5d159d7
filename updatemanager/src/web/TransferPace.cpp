/*
 * Holds one request to an optional deadline and a least number of bytes per window, both measured
 * on a steady clock that changes of the system time do not move. Start sets the limits, Count
 * feeds the current window, Wait bounds the next read, and Check gives the verdict and moves to
 * the next window.
 */
#include "web/TransferPace.h"

#include <algorithm>

namespace Korvane::UpdateManager {

namespace {

TransferPace::Clock::duration Duration(const Poco::Timespan& span) {
    return std::chrono::microseconds(span.totalMicroseconds());
}

}  // namespace

void TransferPace::Start(std::chrono::milliseconds total, std::int64_t leastBytes, std::chrono::milliseconds window) {
    const Clock::time_point now = Clock::now();
    hasDeadline_ = total.count() > 0;
    deadline_ = now + total;
    leastBytes_ = leastBytes;
    window_ = window;
    windowEnd_ = now + window_;
    windowBytes_ = 0;
}

void TransferPace::Count(std::int64_t bytes) { windowBytes_ += bytes; }

Poco::Timespan TransferPace::Wait(const Poco::Timespan& normal) const {
    const Clock::time_point now = Clock::now();
    Clock::duration wait = Duration(normal);
    if (hasDeadline_) {
        wait = std::min(wait, deadline_ - now);
    }
    // With 500 of 1000 bytes and 2 s left in the window, a normal 30 s becomes 2 s; once the 1000
    // are there, it stays 30 s.
    if (window_.count() > 0 && windowBytes_ < leastBytes_) {
        wait = std::min(wait, windowEnd_ - now);
    }
    const auto micros = std::chrono::duration_cast<std::chrono::microseconds>(wait).count();
    // A limit already passed makes the wait negative; the floor of 1000 microseconds keeps it
    // positive.
    return Poco::Timespan(std::max<std::int64_t>(micros, 1000));
}

const char* TransferPace::Check() {
    const Clock::time_point now = Clock::now();
    if (hasDeadline_ && now >= deadline_) {
        return "deadline passed";
    }
    if (window_.count() > 0 && now >= windowEnd_) {
        if (windowBytes_ < leastBytes_) {
            return "too slow";
        }
        // Counted from now, not from the old end, so a late check does not shorten the next
        // window.
        windowEnd_ = now + window_;
        windowBytes_ = 0;
    }
    return nullptr;
}

}  // namespace Korvane::UpdateManager
