#pragma once

#include <string>

namespace Korvane::Platform {

// UTF-8 text as a wide string (UTF-16 on Windows, UTF-32 elsewhere); invalid
// sequences become U+FFFD.
std::wstring WideFromUtf8(const std::string& text);

// A wide string in the narrow code page (the ANSI code page on Windows, UTF-8
// elsewhere); characters that do not convert are lost or replaced.
std::string NarrowFromWide(const std::wstring& text);

}  // namespace Korvane::Platform
