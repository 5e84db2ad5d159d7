#pragma once

#include <string>
#include <string_view>

namespace Korvane {

// `text` as a JSON string, in its double quotes: '"' and '\' escaped, control
// characters below 0x20 written as \u00XX, every other byte as it stands (the caller
// hands in UTF-8). Any thread.
std::string JsonString(std::string_view text);

}  // namespace Korvane
