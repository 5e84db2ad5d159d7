#include "Timing.h"

#include "Clock.h"
#include "Log.h"

namespace Korvane {

CTiming::CTiming(const std::string& label, int level, bool inMilliseconds)
    : label_(label), level_(level), inMilliseconds_(inMilliseconds), start_(SystemTicks()) {}

CTiming::~CTiming() {
    const std::int64_t elapsed = Elapsed();
    if (level_ >= LOG_INFO && level_ <= LOG_WARNING) {
        Log("timing", level_, label_, " : ", static_cast<std::int32_t>(elapsed), " ", UnitName());
    }
}

std::int64_t CTiming::Elapsed() {
    lastReading_ = SystemTicks();
    return (lastReading_ - start_) / (inMilliseconds_ ? 10000 : 10);
}

const char* CTiming::UnitName() const { return inMilliseconds_ ? "ms" : "micros"; }

}  // namespace Korvane
