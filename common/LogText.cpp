/*
 * Escapes text byte by byte for quoting in a log line. The backslash is doubled so that an escape
 * written here cannot be confused with the same characters in the input.
 */
#include "LogText.h"

namespace Korvane {

namespace {

void AppendHex(std::string& out, unsigned char byte) {
    static const char kDigits[] = "0123456789abcdef";
    out += "\\x";
    out += kDigits[byte >> 4];
    out += kDigits[byte & 0x0f];
}

}  // namespace

std::string LogText(std::string_view text) {
    std::string out;
    // A lower bound: every escape makes the result longer than the text.
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\\') {
            out += "\\\\";
        } else if (byte == '\n') {
            out += "\\n";
        } else if (byte == '\r') {
            out += "\\r";
        } else if (byte == '\t') {
            out += "\\t";
        } else if (byte < 0x20 || byte == 0x7f) {
            AppendHex(out, byte);
        } else if (byte == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
                   static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
            // U+0080 to U+009F: terminals take U+009B as the start of a control sequence.
            AppendHex(out, byte);
            // The increment uses up the second byte, so U+009B, stored as 0xc2 0x9b, comes out as
            // \xc2\x9b and the loop goes on after it.
            AppendHex(out, static_cast<unsigned char>(text[++i]));
        } else {
            out += static_cast<char>(byte);
        }
    }
    return out;
}

}  // namespace Korvane
