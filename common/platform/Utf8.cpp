/*
 * Decodes one UTF-8 sequence: the lead byte gives the length and the top bits, and each
 * continuation byte adds six more.
 */
#include "platform/Utf8.h"

namespace Korvane::Platform {

std::optional<Utf8Character> DecodeUtf8At(const std::string& text, std::size_t at) {
    const auto byte = [&text](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    std::size_t length = 0;
    char32_t code = 0;
    if (lead < 0x80) {
        return Utf8Character{lead, 1};
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2;
        code = lead & 0x1F;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3;
        code = lead & 0x0F;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4;
        code = lead & 0x07;
    } else {
        return std::nullopt;
    }
    if (at + length > text.size()) {
        return std::nullopt;
    }
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(at + k) & 0xC0) != 0x80) {
            return std::nullopt;
        }
        // Shifting makes room for the next six bits: E2 82 AC starts as 0x2, becomes 0x82 and ends
        // as 0x20AC.
        code = (code << 6) | (byte(at + k) & 0x3F);
    }
    return Utf8Character{code, length};
}

}  // namespace Korvane::Platform
