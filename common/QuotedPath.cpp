#include "QuotedPath.h"

namespace Korvane {

std::string QuotedPath(const std::string& path) {
    std::string quoted = "\"";
    for (const char c : path) {
        if (c == '"' || c == '&') {
            quoted += '&';
        }
        quoted += c;
    }
    return quoted + "\"";
}

}  // namespace Korvane
