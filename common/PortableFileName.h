#pragma once

#include <string>

namespace Korvane {

// Why `name` (UTF-8, one path component) cannot safely name a file on every system
// the product runs on; empty when it can. Refused are: empty names and names of dots
// only; Windows device names (CON, PRN, AUX, NUL, COM0-COM9, LPT0-LPT9, any case), also
// with an extension ("NUL.exe") or blanks before it; names ending in a dot or a blank,
// which Windows strips; and names holding control characters (C0, DEL, C1), bidi
// controls (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) or bytes that are not
// UTF-8. The characters Windows reserves ('<', ':', ...) are left to SafeFileName. Any
// thread.
std::string FileNameProblem(const std::string& name);

// The number of characters (code points) in UTF-8 `text`; a byte that starts no
// character counts as one.
std::size_t CharacterCount(const std::string& text);

}  // namespace Korvane
