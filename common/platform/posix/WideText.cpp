/*
 * Converts between UTF-8 and wide text, one whole code point per wchar_t, and supplies a locale
 * that does so for wide streams.
 */
#include "platform/WideText.h"

#include "platform/Utf8.h"

#include <codecvt>

namespace Korvane::Platform {

std::wstring WideFromUtf8(const std::string& text) {
    std::wstring wide;
    for (std::size_t i = 0; i < text.size();) {
        const std::optional<Utf8Character> character = DecodeUtf8At(text, i);
        if (!character) {
            // A byte that starts no valid character becomes U+FFFD, and decoding resumes at the
            // very next byte, so the loop moves on and later text survives.
            wide += static_cast<wchar_t>(0xFFFD);
            ++i;
            continue;
        }
        wide += static_cast<wchar_t>(character->code);
        i += character->length;
    }
    return wide;
}

std::string NarrowFromWide(const std::wstring& text) {
    std::string narrow;
    for (const wchar_t c : text) {
        const char32_t code = static_cast<char32_t>(c);
        if (code < 0x80) {
            narrow += static_cast<char>(code);
        } else if (code < 0x800) {
            narrow += static_cast<char>(0xC0 | (code >> 6));
            narrow += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            // Example: U+20AC gives 0xE0 | 2, 0x80 | 0x02 and 0x80 | 0x2C, the bytes E2 82 AC.
            narrow += static_cast<char>(0xE0 | (code >> 12));
            narrow += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            narrow += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            narrow += static_cast<char>(0xF0 | (code >> 18));
            narrow += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            narrow += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            narrow += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return narrow;
}

// The locale takes ownership of the facet and deletes it with its last copy, so the bare new needs
// no delete.
std::locale Utf8WideLocale() { return std::locale(std::locale(), new std::codecvt_utf8<wchar_t>); }

}  // namespace Korvane::Platform
