#pragma once

#include <optional>
#include <string>

namespace Korvane::UpdateManager {

// `bytes` in standard base64 with '=' padding, on one line.
std::string Base64Encode(const std::string& bytes);

// The `size` bytes that `text` encodes; nothing unless `text` is exactly the padded
// standard base64 of `size` bytes (no spaces, no line breaks, no other spelling).
std::optional<std::string> Base64Decode(const std::string& text, std::size_t size);

}  // namespace Korvane::UpdateManager
