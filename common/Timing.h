#pragma once

#include <cstdint>
#include <string>

namespace Korvane {

// Times a block: construction starts the clock, destruction logs
// "<label> : <elapsed> <unit>" on the "timing" channel at the given level when that
// level is 1, 2 or 3 (and the channel logs it). The clock is the system clock.
class CTiming {
public:
    CTiming(const std::string& label, int level, bool inMilliseconds);
    virtual ~CTiming();

    // Time since construction in the timer's unit (truncated toward zero).
    virtual std::int64_t Elapsed();
    // "ms" or "micros".
    virtual const char* UnitName() const;

private:
    std::string label_;
    int level_;
    bool inMilliseconds_;
    std::int64_t start_;
    std::int64_t lastReading_ = 0;
};

}  // namespace Korvane
