// What both systems' locks share.
#include "platform/FileLock.h"

#include <cstdlib>

namespace Korvane::Platform {

bool FileLock::Holds() const { return handle_ != nullptr; }

std::optional<std::int64_t> FileLock::HolderIn(const std::string& text) {
    char* end = nullptr;
    const long long id = std::strtoll(text.c_str(), &end, 10);
    // `end` stays at the start when no number leads the text. What follows the digits is ignored:
    // "4127\n" names 4127, "-5" none.
    return end != text.c_str() && id > 0 ? std::optional<std::int64_t>(id) : std::nullopt;
}

}  // namespace Korvane::Platform
