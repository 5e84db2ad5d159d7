/*
 * Limits the nesting of JSON text before Boost's recursive reader sees it. ReadJsonText first runs
 * a flat scan that counts open brackets, then parses, so a text refused by either step reaches the
 * caller as the same exception type.
 */
#include "BoundedJson.h"

#include <boost/property_tree/json_parser.hpp>

#include <sstream>

namespace Korvane {

bool JsonNestingWithin(std::string_view text, std::size_t limit) {
    std::size_t depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                // The character after a backslash is used up here, so the quote in \" does not end
                // the string.
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            // With a limit of 2, "[[[" stops at its third bracket, while "[][][]" stays at depth
            // 1.
            if (++depth > limit) {
                return false;
            }
        } else if ((c == ']' || c == '}') && depth > 0) {
            // Depth is unsigned, so a stray closing bracket at 0 is skipped rather than wrapping
            // it round.
            --depth;
        }
    }
    return true;
}

void ReadJsonText(const std::string& text, boost::property_tree::ptree& tree) {
    if (!JsonNestingWithin(text, kJsonDepthLimit)) {
        throw boost::property_tree::json_parser_error(
            "nesting deeper than " + std::to_string(kJsonDepthLimit) + " levels", "", 0);
    }
    std::istringstream stream(text);
    boost::property_tree::read_json(stream, tree);
}

}  // namespace Korvane
