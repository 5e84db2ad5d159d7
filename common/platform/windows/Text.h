#pragma once

#include <string>

namespace Korvane::Platform::Windows {

// Code-page conversions of the Windows implementation. An unconvertible text gives
// the empty string. `flags` go to MultiByteToWideChar (MB_ERR_INVALID_CHARS refuses
// invalid input instead of replacing it).
std::wstring Widen(const std::string& text, unsigned int codePage, unsigned long flags = 0);
std::string Narrow(const std::wstring& text, unsigned int codePage);

// A UTF-8 path as the UTF-16 path that the wide file functions take. A path of 248
// characters or more (the limit of CreateDirectoryW) is made absolute and given the
// "\\?\" form, which lifts the length limit. Empty when the text is not valid UTF-8.
std::wstring WidePath(const std::string& path);

// A UTF-16 path from the system as UTF-8, without a leading "\\?\" ("\\?\UNC\" becomes
// "\\").
std::string Utf8Path(const std::wstring& path);

}  // namespace Korvane::Platform::Windows
