#pragma once

#include <locale>
#include <string>

namespace Korvane::Platform {

// UTF-8 text as a wide string (UTF-16 on Windows, UTF-32 elsewhere); invalid
// sequences become U+FFFD.
std::wstring WideFromUtf8(const std::string& text);

// A wide string as UTF-8; on Windows an unpaired surrogate becomes U+FFFD.
std::string NarrowFromWide(const std::wstring& text);

// The current locale with a wide-character conversion between UTF-8 and the wide
// strings above (UTF-16 on Windows, UTF-32 elsewhere), for libraries that convert
// paths through a locale. Invalid input makes the conversion report an error.
std::locale Utf8WideLocale();

}  // namespace Korvane::Platform
