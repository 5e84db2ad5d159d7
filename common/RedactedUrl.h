#pragma once

#include <string>

namespace Korvane {

// A URL as log lines show it: the password of its user information becomes "***",
// and so does every query value, while the user name and the query names stay
// ("http://user:***@host/f?token=***&debug"). Works on absolute URLs and on a
// request target or relative reference ("/f?token=***"). Any thread.
std::string RedactedUrl(const std::string& url);

// `text` with every "http://" or "https://" URL in it (also written with JSON's "\/")
// redacted as RedactedUrl does; a URL ends at white space, a quotation mark, '<' or
// '>'. For texts that carry URLs, such as a JSON answer.
std::string RedactedUrls(const std::string& text);

}  // namespace Korvane
