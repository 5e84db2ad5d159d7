#pragma once

#include <string>

namespace Korvane::Platform::Windows {

// Code-page conversions of the Windows implementation. An unconvertible text gives
// the empty string.
std::wstring Widen(const std::string& text, unsigned int codePage);
std::string Narrow(const std::wstring& text, unsigned int codePage);

}  // namespace Korvane::Platform::Windows
