/*
 * Writes an outcome report as a URL query and reads one back, with one name table and one member
 * lookup serving both directions. Writing walks the table in order and percent-encodes the text
 * values; reading accepts the members in any order, decodes each value into a fixed buffer and
 * then stores it as text or number. The reader skips unknown names but rejects the whole query for
 * a repeated member, a bad value or a missing sku or code.
 */
#include "release/OutcomeReport.h"

#include <charconv>
#include <iterator>

namespace Korvane::UpdateManager {

namespace {

// The members of the query, in the order OutcomeReportQuery writes them.
enum class Member { Sku, Installed, Selected, Channel, Code, Step, DurationMs, Transfer, Os, Updater, Count };

// Indexed by Member, so the order must match the enumeration; the assertion below catches a
// differing count but not two swapped names.
constexpr std::string_view kMemberNames[] = {"sku",  "installed",   "selected", "channel", "code",
                                             "step", "duration_ms", "transfer", "os",      "updater"};
static_assert(std::size(kMemberNames) == static_cast<std::size_t>(Member::Count));

// The text member that `member` names; nothing for the two numbers.
template <typename Report>  // OutcomeReport, const or not
auto TextMember(Report& report, Member member) -> decltype(&report.sku) {
    switch (member) {
    case Member::Sku: return &report.sku;
    case Member::Installed: return &report.installed;
    case Member::Selected: return &report.selected;
    case Member::Channel: return &report.channel;
    case Member::Step: return &report.step;
    case Member::Transfer: return &report.transfer;
    case Member::Os: return &report.os;
    case Member::Updater: return &report.updater;
    // Code and DurationMs end here. Both callers handle those two before they dereference the
    // result, and a new number member would need the same treatment.
    default: return nullptr;
    }
}

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// The value of a hex digit; -1 for any other byte.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Escapes '&', '=' and '%' along with everything else outside the unreserved set, so a value
// cannot split or alter the query: "a b&" becomes "a%20b%26".
void AppendEncoded(std::string& query, std::string_view value) {
    static const char digits[] = "0123456789ABCDEF";
    for (const char c : value) {
        // Where char is signed, a byte such as 0xC3 would be negative and index outside digits; as
        // unsigned it gives "%C3".
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(byte)) {
            query += c;
        } else {
            query += '%';
            query += digits[byte >> 4];
            query += digits[byte & 0xF];
        }
    }
}

// Decodes `encoded` into `decoded` (at most kOutcomeReportValueLimit bytes); the length
// decoded, or nothing for a bad escape or a value over the limit.
std::optional<std::size_t> Decode(std::string_view encoded, char (&decoded)[kOutcomeReportValueLimit]) {
    std::size_t length = 0;
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        char c = encoded[i];
        if (c == '%') {
            // The '%' and two digits must remain: in "%4" only two characters are left, and
            // reading the second digit would run past the end.
            if (encoded.size() - i < 3) {
                return std::nullopt;
            }
            const int high = HexValue(encoded[i + 1]), low = HexValue(encoded[i + 2]);
            if (high < 0 || low < 0) {
                return std::nullopt;
            }
            // "%2F" gives 2 * 16 + 15 = 47, which is '/'. A '+' is not an escape here and stays as
            // it is.
            c = static_cast<char>(high * 16 + low);
            i += 2;
        }
        // Checked before storing, so a value of exactly the limit fits and one more byte fails.
        // The limit applies to decoded bytes, not to the longer encoded text.
        if (length == kOutcomeReportValueLimit) {
            return std::nullopt;
        }
        decoded[length++] = c;
    }
    return length;
}

// The plain decimal number `text` writes (digits only) when it lies in [0, max].
template <typename Number>
std::optional<Number> PlainDecimal(std::string_view text) {
    // from_chars alone would accept a leading '-' and stop quietly at trailing text; this leaves
    // it only the range to judge.
    if (text.empty() || text.find_first_not_of("0123456789") != std::string_view::npos) {
        return std::nullopt;
    }
    Number value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

std::string OutcomeReportQuery(const OutcomeReport& report) {
    std::string query;
    query.reserve(160);
    for (std::size_t i = 0; i < std::size(kMemberNames); ++i) {
        const auto member = static_cast<Member>(i);
        if (i > 0) {
            query += '&';
        }
        query += kMemberNames[i];
        query += '=';
        if (member == Member::Code) {
            query += std::to_string(report.code);
        } else if (member == Member::DurationMs) {
            query += std::to_string(report.durationMs);
        } else {
            AppendEncoded(query, *TextMember(report, member));
        }
    }
    return query;
}

std::optional<OutcomeReport> ReadOutcomeReportQuery(std::string_view query) {
    OutcomeReport report;
    bool seen[static_cast<std::size_t>(Member::Count)] = {};
    char decoded[kOutcomeReportValueLimit];
    while (!query.empty()) {
        const std::size_t end = query.find('&');
        // An empty field, as in "a=1&&b=2", has an empty name and is skipped like an unknown one.
        const std::string_view field = query.substr(0, end);
        query = end == std::string_view::npos ? std::string_view() : query.substr(end + 1);

        const std::size_t equals = field.find('=');
        const std::string_view name = field.substr(0, equals);
        std::size_t index = 0;
        while (index < std::size(kMemberNames) && kMemberNames[index] != name) {
            ++index;
        }
        if (index == std::size(kMemberNames)) {
            continue;  // a member of a later updater, or of something else
        }
        if (seen[index]) {
            return std::nullopt;  // which of the two is meant cannot be told
        }
        seen[index] = true;
        // Splits at the first '=', so later ones belong to the value. A field without '=' has an
        // empty value, which suits a text member but fails for a number.
        const std::string_view encoded = equals == std::string_view::npos ? std::string_view() : field.substr(equals + 1);
        const std::optional<std::size_t> length = Decode(encoded, decoded);
        if (!length) {
            return std::nullopt;
        }
        const std::string_view value(decoded, *length);
        const auto member = static_cast<Member>(index);
        if (member == Member::Code) {
            const auto code = PlainDecimal<int>(value);
            if (!code) {
                return std::nullopt;
            }
            report.code = *code;
        } else if (member == Member::DurationMs) {
            const auto duration = PlainDecimal<std::int64_t>(value);
            if (!duration) {
                return std::nullopt;
            }
            report.durationMs = *duration;
        } else {
            // The copy is needed because value points into the buffer that the next field
            // overwrites.
            TextMember(report, member)->assign(value);
        }
    }
    // A zero code is a valid outcome, so the number alone cannot show whether the member was sent;
    // seen can.
    if (report.sku.empty() || !seen[static_cast<std::size_t>(Member::Code)]) {
        return std::nullopt;
    }
    return report;
}

const char* OutcomeCodeName(int code) {
    switch (code) {
    case 0: return "up-to-date";
    case 2: return "update-available";
    case 3: return "installed";
    case 4: return "installed-restart-needed";
    case 5: return "cancelled";
    case 6: return "another-updater-running";
    case 10: return "no-answer";
    case 11: return "release-refused";
    case 12: return "download-failed";
    case 13: return "verification-failed";
    case 14: return "install-failed";
    case 15: return "no-user-folder";
    case 16: return "unsupported-platform";
    case 17: return "server-busy";
    // Also covers the gaps in the numbering, 1 and 7 to 9.
    default: return "unknown";
    }
}

}  // namespace Korvane::UpdateManager
