#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace Korvane::UpdateManager {

// Times in resources documents: RFC 3339 UTC times of the form "YYYY-MM-DDTHH:MM:SSZ".

// The moment `text` names, in seconds since 1970; nothing for any other text or an
// impossible date.
std::optional<std::time_t> ParseUtcTime(const std::string& text);

// The text that names `moment` (seconds since 1970, from year 1970 to 9999).
std::string UtcTimeText(std::time_t moment);

}  // namespace Korvane::UpdateManager
