/*
 * Escapes byte by byte; the bytes of a multi-byte UTF-8 character are all 0x80 or above and pass
 * through.
 */
#include "JsonString.h"

#include <cstdio>

namespace Korvane {

std::string JsonString(std::string_view text) {
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        default:
            // Without the cast, such bytes would be negative where char is signed and count as
            // control characters.
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
                quoted += escaped;
            } else {
                quoted += c;
            }
        }
    }
    return quoted + "\"";
}

}  // namespace Korvane
