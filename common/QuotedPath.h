#pragma once

#include <string>

namespace Korvane {

// A path as log lines show it: between double quotes, with an ampersand before every
// double quote or ampersand inside it.
std::string QuotedPath(const std::string& path);

}  // namespace Korvane
