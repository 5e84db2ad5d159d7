/*
 * Checks file names against rules that largely come from Windows, and counts the characters of a
 * text. FileNameProblem returns the first objection it meets, or an empty text when it finds none.
 * Both functions step through UTF-8 with DecodeUtf8At, but one refuses undecodable bytes and the
 * other counts them.
 */
#include "PortableFileName.h"

#include "platform/Utf8.h"

#include <algorithm>
#include <cctype>

namespace Korvane {

namespace {

bool IsDeviceName(const std::string& name) {
    // Windows reserves these names with an extension too: "nul.tar.gz" is cut to "nul", and "con
    // .txt" also loses its blank.
    std::string base = name.substr(0, name.find('.'));
    while (!base.empty() && base.back() == ' ') {
        base.pop_back();
    }
    std::transform(base.begin(), base.end(), base.begin(), [](char c) {
        return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    });
    if (base == "CON" || base == "PRN" || base == "AUX" || base == "NUL") {
        return true;
    }
    // "COM1" matches, while "COM10" has five characters and passes.
    return base.size() == 4 && (base.compare(0, 3, "COM") == 0 || base.compare(0, 3, "LPT") == 0) &&
           base[3] >= '0' && base[3] <= '9';
}

bool IsControlOrBidi(char32_t code) {
    return code < 0x20 || (code >= 0x7f && code <= 0x9f) || code == 0x061c || code == 0x200e || code == 0x200f ||
           (code >= 0x202a && code <= 0x202e) || (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

std::string FileNameProblem(const std::string& name) {
    // This also catches the empty name, on which name.back() below would be undefined.
    if (name.find_first_not_of('.') == std::string::npos) {
        return "no name";
    }
    for (std::size_t at = 0; at < name.size();) {
        const std::optional<Platform::Utf8Character> character = Platform::DecodeUtf8At(name, at);
        if (!character) {
            return "not UTF-8";
        }
        if (IsControlOrBidi(character->code)) {
            return "control character";
        }
        at += character->length;
    }
    // Windows drops trailing dots and blanks, so such a name would reach a different file.
    if (name.back() == '.' || name.back() == ' ') {
        return "ends in a dot or blank";
    }
    if (IsDeviceName(name)) {
        return "device name";
    }
    return "";
}

std::size_t CharacterCount(const std::string& text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) {
        const std::optional<Platform::Utf8Character> character = Platform::DecodeUtf8At(text, at);
        // A byte that cannot be decoded counts as one character, which also keeps the loop moving.
        at += character ? character->length : 1;
    }
    return count;
}

}  // namespace Korvane
