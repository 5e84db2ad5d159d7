#pragma once

#include <functional>
#include <optional>
#include <string>

namespace Korvane::UpdateManager {

// Replaces tokens written between '<' and '>': each token (without its brackets) is
// handed to `replacement`; a token that gets a text is replaced with its brackets and
// scanning goes on after the inserted text (never rescanned); any other token stays.
std::string ExpandPlaceholders(const std::string& text,
                               const std::function<std::optional<std::string>(const std::string&)>& replacement);

}  // namespace Korvane::UpdateManager
