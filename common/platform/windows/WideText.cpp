#include "platform/WideText.h"

#include "Text.h"

#include <windows.h>

namespace Korvane::Platform {

std::wstring WideFromUtf8(const std::string& text) { return Windows::Widen(text, CP_UTF8); }

std::string NarrowFromWide(const std::wstring& text) { return Windows::Narrow(text, CP_UTF8); }

}  // namespace Korvane::Platform
