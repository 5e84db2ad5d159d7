/*
 * Walks the text once from left to right, editing a copy in place; a '<' with no '>' after it ends
 * the walk and leaves the rest as it is.
 */
#include "scanner/Placeholders.h"

namespace Korvane::UpdateManager {

std::string ExpandPlaceholders(const std::string& text,
                               const std::function<std::optional<std::string>(const std::string&)>& replacement) {
    std::string result = text;
    std::size_t position = 0;
    while (true) {
        const std::size_t open = result.find('<', position);
        if (open == std::string::npos) {
            break;
        }
        const std::size_t close = result.find('>', open);
        if (close == std::string::npos) {
            break;
        }
        // A token runs to the first '>' and may itself hold a '<': "<x<name>" asks for "x<name".
        const std::optional<std::string> value = replacement(result.substr(open + 1, close - open - 1));
        if (value) {
            result.replace(open, close - open + 1, *value);
            // Skipping the inserted text keeps a value that holds its own token from looping
            // forever.
            position = open + value->size();
        } else {
            position = close + 1;
        }
    }
    return result;
}

}  // namespace Korvane::UpdateManager
