/*
 * Offers the UTF-8 conversions to platform-neutral callers, and a locale for wide streams.
 */
#include "platform/WideText.h"

#include "Text.h"

#include <windows.h>

#include <codecvt>

namespace Korvane::Platform {

std::wstring WideFromUtf8(const std::string& text) { return Windows::Widen(text, CP_UTF8); }

std::string NarrowFromWide(const std::wstring& text) { return Windows::Narrow(text, CP_UTF8); }

// The locale owns the facet and deletes it.
std::locale Utf8WideLocale() { return std::locale(std::locale(), new std::codecvt_utf8_utf16<wchar_t>); }

}  // namespace Korvane::Platform
