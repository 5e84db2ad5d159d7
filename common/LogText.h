#pragma once

#include <string>
#include <string_view>

namespace Korvane {

// `text` from outside (a server's answer, a header, a URL it sent) made safe to quote
// in a log line: control characters (C0, DEL, and C1 written in UTF-8) become "\xNN"
// (each byte of a C1 character on its own), "\n", "\r" or "\t", and a backslash
// becomes "\\", so no byte of it can move the cursor, recolour a terminal or forge a
// line. Other bytes stay as they are. Any thread.
std::string LogText(std::string_view text);

}  // namespace Korvane
