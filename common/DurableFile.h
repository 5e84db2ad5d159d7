#pragma once

#include <string>

namespace Korvane {

// Replaces the file `target` by one holding `text`, creating its folder: written to a
// new file beside it, flushed to disk, renamed over it (a link in its place is replaced,
// never followed) and the folder flushed, so that the file is the old one or the new one
// whole, also after a crash or a kill at any moment. Why it could not, or "" when it
// did; the old file then stays. Any thread, one writer per file.
std::string ReplaceFileDurably(const std::string& target, const std::string& text);

}  // namespace Korvane
