#pragma once

#include <boost/property_tree/ptree.hpp>

#include <cstddef>
#include <string>
#include <string_view>

namespace Korvane {

// Deepest nesting of arrays and objects accepted in JSON read from outside. The
// library's reader recurses once per level; a document of nothing but '[' would
// otherwise overflow the stack.
constexpr std::size_t kJsonDepthLimit = 64;

// Whether the arrays and objects of `text` nest at most `limit` levels deep. Brackets
// inside strings do not count; the text need not be valid JSON. Any thread.
bool JsonNestingWithin(std::string_view text, std::size_t limit);

// Parses `text` as JSON into `tree` (default locale) after checking its nesting
// against kJsonDepthLimit. Throws boost::property_tree::json_parser_error for
// nesting deeper than that ("nesting deeper than 64 levels") and for malformed
// content.
void ReadJsonText(const std::string& text, boost::property_tree::ptree& tree);

}  // namespace Korvane
