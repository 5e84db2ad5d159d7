/*
 * Picks single facts out of URL and header text by plain searching and splitting, with no state
 * kept between calls. DecimalNumber is the shared base: the range parser reads its numbers through
 * it, and the Retry-After reader tries it before it looks for a date. An unreadable number makes
 * the range parser refuse the whole value, while the Retry-After reader goes on to the date forms.
 */
#include "web/ResponseHeaders.h"

#include <Poco/DateTime.h>
#include <Poco/DateTimeFormat.h>
#include <Poco/DateTimeFormatter.h>
#include <Poco/DateTimeParser.h>
#include <Poco/Exception.h>
#include <Poco/String.h>
#include <boost/algorithm/string/split.hpp>

#include <algorithm>
#include <limits>
#include <vector>

namespace Korvane::UpdateManager {

std::string WithoutPassword(const std::string& url) {
    const std::size_t schemeEnd = url.find("://");
    const std::size_t authorityStart = schemeEnd == std::string::npos ? 0 : schemeEnd + 3;
    const std::size_t authorityEnd = std::min(url.find_first_of("/?#", authorityStart), url.size());
    // The last '@' of that part ends the user information, so a password that itself holds an '@'
    // is cut out whole.
    const std::size_t at = url.rfind('@', authorityEnd == 0 ? 0 : authorityEnd - 1);
    if (at == std::string::npos || at < authorityStart) {
        return url;
    }
    const std::size_t colon = url.find(':', authorityStart);
    // A ':' behind the '@' introduces the port, so there is no password to drop.
    if (colon == std::string::npos || colon > at) {
        return url;
    }
    return url.substr(0, colon) + url.substr(at);
}

std::string PathExtension(const std::string& path) {
    std::vector<std::string> pieces;
    boost::algorithm::split(pieces, path, [](char c) { return c == '/'; });
    std::string last;
    // Empty pieces are passed over, so a trailing '/' does not hide the name: "/a/setup.tar.gz/"
    // gives ".gz".
    for (const std::string& piece : pieces) {
        if (!piece.empty()) {
            last = piece;
        }
    }
    const std::size_t dot = last.rfind('.');
    if (dot == std::string::npos || last == "." || last == "..") {
        return "";
    }
    return last.substr(dot);
}

std::string DispositionExtension(const std::string& disposition) {
    std::vector<std::string> pieces;
    boost::algorithm::split(pieces, disposition, [](char c) { return c == ';' || c == ' '; });
    for (const std::string& piece : pieces) {
        if (piece.rfind("filename=", 0) != 0) {
            continue;
        }
        std::string name = piece.substr(9);
        const std::size_t first = name.find_first_not_of('"');
        const std::size_t last = name.find_last_not_of('"');
        // A name that is empty or all quotes has no first character to keep; npos must not reach
        // the subtraction.
        name = first == std::string::npos ? std::string() : name.substr(first, last - first + 1);
        const std::size_t dot = name.rfind('.');
        return dot == std::string::npos ? std::string() : name.substr(dot);
    }
    return "";
}

std::optional<std::int64_t> DecimalNumber(const std::string& text) {
    const std::string digits = Poco::trim(text);
    if (digits.empty()) {
        return std::nullopt;
    }
    std::int64_t value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        const int digit = c - '0';
        // Tests before multiplying, because signed overflow is undefined. With 922337203685477580
        // read so far, a 7 still fits (it gives the maximum) and an 8 is refused.
        if (value > (std::numeric_limits<std::int64_t>::max() - digit) / 10) {
            return std::nullopt;
        }
        value = value * 10 + digit;
    }
    return value;
}

// "bytes 0-499/1234" splits at the '/' into total 1234 and span "0-499", which splits at its first
// '-' into 0 and 499.
std::optional<ContentRange> ParseContentRange(const std::string& value) {
    const std::string text = Poco::trim(value);
    const std::string unit = "bytes ";
    if (text.compare(0, unit.size(), unit) != 0) {
        return std::nullopt;
    }
    const std::size_t slash = text.find('/', unit.size());
    if (slash == std::string::npos) {
        return std::nullopt;
    }
    ContentRange range;
    const std::string total = text.substr(slash + 1);
    if (total != "*") {
        range.total = DecimalNumber(total);
        if (!range.total) {
            return std::nullopt;
        }
    }
    const std::string span = text.substr(unit.size(), slash - unit.size());
    if (span == "*") {
        return range.total ? std::optional<ContentRange>(range) : std::nullopt;
    }
    const std::size_t dash = span.find('-');
    if (dash == std::string::npos) {
        return std::nullopt;
    }
    range.first = DecimalNumber(span.substr(0, dash));
    range.last = DecimalNumber(span.substr(dash + 1));
    // LAST is an inclusive position, so with a total of 500 the highest one allowed is 499.
    if (!range.first || !range.last || *range.first > *range.last || (range.total && *range.last >= *range.total)) {
        return std::nullopt;
    }
    return range;
}

std::optional<std::chrono::seconds> ServerBusyFor(int status, const std::string& retryAfter, std::time_t now) {
    if (status != 429 && status != 503) {
        return std::nullopt;
    }
    const std::int64_t limit = kServerBusyLimit.count();
    if (const std::optional<std::int64_t> seconds = DecimalNumber(retryAfter)) {
        return std::chrono::seconds(std::min(*seconds, limit));
    }
    // An HTTP date is a short text; anything longer is not one.
    const std::string text = Poco::trim(retryAfter);
    if (text.size() > 64) {
        return std::nullopt;
    }
    // The parser takes almost any text for a date ("soon", "-5"): a date counts only
    // when writing it back gives the same text, in the form servers send
    // ("Fri, 18 Dec 2026 08:10:00 GMT") or the old asctime form.
    for (const std::string& format : {Poco::DateTimeFormat::HTTP_FORMAT, Poco::DateTimeFormat::ASCTIME_FORMAT}) {
        try {
            Poco::DateTime date;
            int zone = 0;
            if (!Poco::DateTimeParser::tryParse(format, text, date, zone) || zone != 0 ||
                Poco::DateTimeFormatter::format(date, format) != text) {
                continue;
            }
            // The wait is the distance from now: a date 30 seconds ahead gives 30, one already
            // past gives 0, and one two days ahead is cut to 86400.
            const std::int64_t until = date.timestamp().epochTime();
            return std::chrono::seconds(std::clamp<std::int64_t>(until - static_cast<std::int64_t>(now), 0, limit));
        } catch (const Poco::Exception&) {
        }
    }
    return std::nullopt;
}

}  // namespace Korvane::UpdateManager
