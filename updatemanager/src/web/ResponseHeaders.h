#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>

namespace Korvane::UpdateManager {

// Readers of the texts a server controls in a response head and in URLs, for the web
// client. Each takes any text and never throws; what it cannot read comes back empty.
// Any thread.

// The URL text with the password of its user information left out, for logs.
std::string WithoutPassword(const std::string& url);

// Extension, dot included, of the last non-empty piece of a URL path; "" if none.
std::string PathExtension(const std::string& path);

// Extension, dot included, of the file name a Content-Disposition value gives
// ("attachment; filename=\"setup.exe\""); "" when it names none or the name has no dot.
std::string DispositionExtension(const std::string& disposition);

// An unsigned decimal number of digits only (surrounding blanks allowed) that fits a
// signed 64-bit value.
std::optional<std::int64_t> DecimalNumber(const std::string& text);

// The parts of a Content-Range value "bytes FIRST-LAST/TOTAL" ("bytes */TOTAL" for
// an unsatisfiable range; TOTAL may be "*" when unknown).
struct ContentRange {
    std::optional<std::int64_t> first;  // empty for "*"
    std::optional<std::int64_t> last;
    std::optional<std::int64_t> total;  // empty for "*"
};

// The Content-Range value read strictly: unit "bytes", FIRST <= LAST, and LAST below
// TOTAL when both are known. Nothing for anything else.
std::optional<ContentRange> ParseContentRange(const std::string& value);

// The longest wait a busy server can ask for.
constexpr std::chrono::seconds kServerBusyLimit{24 * 3600};

// How long a server that answered with `status` and the Retry-After value `retryAfter`
// asks not to be asked again, from `now` (seconds since 1970): a number of seconds, or
// an HTTP date (one already past asks for no wait), at most kServerBusyLimit. Only a 429
// (too many requests) or a 503 (unavailable) says the server is busy: nothing for
// another status, and for a value that is neither a number nor a date.
std::optional<std::chrono::seconds> ServerBusyFor(int status, const std::string& retryAfter, std::time_t now);

}  // namespace Korvane::UpdateManager
