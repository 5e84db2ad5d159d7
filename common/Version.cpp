#include "Version.h"

#include "platform/OsVersion.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/lexical_cast.hpp>

#include <vector>

namespace Korvane::UpdateManager {

namespace {

// Whether `part` is digits after at most one sign. The library's conversion to a
// 16-bit number overflows an int on other characters (undefined behaviour) before it
// refuses them.
bool SignAndDigits(const std::string& part) {
    const std::size_t start = !part.empty() && (part[0] == '+' || part[0] == '-') ? 1 : 0;
    return part.find_first_not_of("0123456789", start) == std::string::npos;
}

}  // namespace

std::uint64_t PackVersion(const std::string& text) {
    std::vector<std::string> parts;
    boost::split(parts, text, boost::is_any_of("."), boost::token_compress_off);
    if (parts.size() < 2) {
        return 0;
    }
    std::uint64_t packed = 0;
    for (std::size_t i = 0; i < 4; ++i) {
        std::uint16_t component = 0;
        if (i < parts.size() && (!SignAndDigits(parts[i]) ||
                                 !boost::conversion::try_lexical_convert(parts[i], component))) {
            return 0;
        }
        packed = (packed << 16) | component;
    }
    return packed;
}

bool IsWindowsVersionAtLeast(std::uint16_t major, std::uint16_t minor, std::uint16_t servicePackMajor) {
    return Platform::OsVersionAtLeast(major, minor, servicePackMajor);
}

}  // namespace Korvane::UpdateManager
