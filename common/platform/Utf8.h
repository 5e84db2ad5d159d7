#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace Korvane::Platform {

// One character decoded from UTF-8: its code point and how many bytes it took.
struct Utf8Character {
    char32_t code;
    std::size_t length;
};

// The character whose sequence starts at text[at]: a lead byte of a 1- to 4-byte
// sequence followed by as many continuation bytes, all within the text. Nothing when
// the bytes there are not such a sequence. Overlong forms, surrogates and code points
// past U+10FFFF are decoded as they stand; callers that refuse them check the code.
std::optional<Utf8Character> DecodeUtf8At(const std::string& text, std::size_t at);

}  // namespace Korvane::Platform
