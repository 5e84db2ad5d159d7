/*
 * Translates installer kinds to and from their document names through one shared table, so both
 * directions agree, and vets the argument text of custom installers. The argument check stops at
 * the first problem and returns a phrase that completes a sentence about "they".
 */
#include "model/InstallerKind.h"

#include "platform/Utf8.h"

#include <array>
#include <utility>

namespace Korvane::UpdateManager {

namespace {

constexpr std::array<std::pair<InstallerKind, const char*>, 4> kNames = {{
    {InstallerKind::Inno, "inno"},
    {InstallerKind::Nsis, "nsis"},
    {InstallerKind::Msi, "msi"},
    {InstallerKind::Custom, "custom"},
}};

}  // namespace

const char* InstallerKindName(InstallerKind kind) {
    for (const auto& [value, name] : kNames) {
        if (value == kind) {
            return name;
        }
    }
    // Reached only by a value outside the enumeration; the answer matches what a document without
    // the member means.
    return "inno";
}

std::optional<InstallerKind> InstallerKindNamed(const std::string& name) {
    for (const auto& [value, known] : kNames) {
        if (name == known) {
            return value;
        }
    }
    return std::nullopt;
}

std::string SilentArgumentsProblem(const std::string& arguments) {
    if (arguments.empty()) {
        return "they are empty";
    }
    if (arguments.size() > kMaxSilentArgumentsBytes) {
        return "they are longer than " + std::to_string(kMaxSilentArgumentsBytes) + " bytes";
    }
    for (std::size_t at = 0; at < arguments.size();) {
        const std::optional<Platform::Utf8Character> character = Platform::DecodeUtf8At(arguments, at);
        // Overlong forms would let a control character pass as a longer sequence.
        static constexpr std::array<char32_t, 4> kShortestAbove = {0, 0x80, 0x800, 0x10000};
        // The bytes C0 8A would decode to 0x0A with length 2, below the 0x80 that two bytes must
        // reach, and are refused. Surrogates are not characters in UTF-8.
        if (!character || character->code < kShortestAbove[character->length - 1] || character->code > 0x10FFFF ||
            (character->code >= 0xD800 && character->code <= 0xDFFF)) {
            return "they are not UTF-8 text";
        }
        // Tested on the code, not the bytes: U+0085 is stored as C2 85.
        if (character->code < 0x20 || (character->code >= 0x7F && character->code <= 0x9F)) {
            return "they hold a control character";
        }
        at += character->length;
    }
    return std::string();
}

}  // namespace Korvane::UpdateManager
