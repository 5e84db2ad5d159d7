#pragma once

#include <string>

namespace Korvane::UpdateManager {

// `text` with every character a file name cannot hold ('<', '>', ':', '"', '/', '\\',
// '|', '?', '*' and control characters) written as '_'.
std::string SafeFileName(const std::string& text);

}  // namespace Korvane::UpdateManager
