#pragma once

#include <cstdint>

namespace Korvane::UpdateManager {

// part / whole, at most 1; 0 when whole is not positive or part is negative.
inline double Fraction(std::int64_t part, std::int64_t whole) {
    if (whole <= 0 || part < 0) {
        return 0.0;
    }
    return part >= whole ? 1.0 : static_cast<double>(part) / static_cast<double>(whole);
}

}  // namespace Korvane::UpdateManager
