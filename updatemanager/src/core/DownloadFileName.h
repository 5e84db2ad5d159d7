#pragma once

#include <cstddef>
#include <string>

namespace Korvane::UpdateManager {

// Longest name, in characters, that a download keeps from its URL.
constexpr std::size_t kMaxDownloadFileName = 100;

// The file name a download from `url` is stored under: the text after the URL's last
// '/' or '\', without query or fragment, made safe with SafeFileName. When that text
// cannot safely name a file (FileNameProblem: empty, dots only, a Windows device name,
// a trailing dot or blank, control or bidi characters) or is longer than
// kMaxDownloadFileName characters, `fallback` made safe.
std::string DownloadFileName(const std::string& url, const std::string& fallback);

// How the release document says a download from `url` is used: the extension, dot
// included, of the last piece of the URL's path (after its last '/' or '\', without
// query or fragment; never the host name, also of a URL without scheme); "" when that
// piece has no '.' or is "." or "..".
std::string PermalinkExtension(const std::string& url);

}  // namespace Korvane::UpdateManager
