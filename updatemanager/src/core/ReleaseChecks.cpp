#include "core/ReleaseChecks.h"

#include "LogText.h"
#include "RedactedUrl.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace Korvane::UpdateManager {

namespace {

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const unsigned yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

unsigned DaysInMonth(unsigned year, unsigned month) {
    static const unsigned days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : days[month - 1];
}

bool IsSha256Text(const std::string& text) {
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Whether `file` has a well-formed "sha256" and a numeric "size".
bool HasDigestAndSize(const boost::property_tree::ptree& file) {
    const auto size = file.get_optional<std::uint64_t>("size");
    return size && IsSha256Text(file.get<std::string>("sha256", ""));
}

// The one top-level member `name` of `document` when it is a plain text; nothing when
// it is missing. `problem` is set when it is there but not a single plain text.
std::optional<std::string> NamedText(const boost::property_tree::ptree& document, const std::string& name,
                                     std::string& problem) {
    const auto member = document.get_child_optional(name);
    if (!member) {
        return std::nullopt;
    }
    if (document.count(name) != 1 || !member->empty()) {
        problem = "the document's " + name + " is not one text";
        return std::nullopt;
    }
    return member->data();
}

// Why the top-level text `name` does not match `asked`; "" when it does, or when it is
// missing and not `required`.
std::string NameRefusal(const boost::property_tree::ptree& document, const std::string& name,
                        const std::string& asked, bool required) {
    std::string problem;
    const std::optional<std::string> named = NamedText(document, name, problem);
    if (!problem.empty()) {
        return problem;
    }
    if (!named) {
        return required ? "the document names no " + name : std::string();
    }
    return *named == asked ? std::string() : "the document is for " + name + " " + LogText(*named) + ", not " + asked;
}

// Why the top-level "skus" list does not hold every SKU asked; "" when it does, or when
// it is missing and not `required`.
std::string SkusRefusal(const boost::property_tree::ptree& document, const std::vector<std::string>& asked,
                        bool required) {
    const auto list = document.get_child_optional("skus");
    if (!list) {
        return required ? "the document names no skus" : std::string();
    }
    std::vector<std::string> named;
    for (const auto& [key, item] : *list) {
        if (!key.empty() || !item.empty()) {
            return "the document's skus are not a list of texts";
        }
        named.push_back(item.data());
    }
    if (document.count("skus") != 1 || (list->empty() && !list->data().empty())) {
        return "the document's skus are not a list of texts";
    }
    for (const std::string& sku : asked) {
        if (std::find(named.begin(), named.end(), sku) == named.end()) {
            return "the document is not for SKU " + sku;
        }
    }
    return std::string();
}

}  // namespace

std::optional<std::time_t> ParseUtcTime(const std::string& text) {
    static const char pattern[] = "dddd-dd-ddTdd:dd:ddZ";
    if (text.size() != sizeof(pattern) - 1) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const bool digit = std::isdigit(static_cast<unsigned char>(text[i])) != 0;
        if (pattern[i] == 'd' ? !digit : text[i] != pattern[i]) {
            return std::nullopt;
        }
    }
    const auto number = [&text](std::size_t at, std::size_t length) {
        return static_cast<unsigned>(std::stoul(text.substr(at, length)));
    };
    const unsigned year = number(0, 4), month = number(5, 2), day = number(8, 2);
    const unsigned hour = number(11, 2), minute = number(14, 2), second = number(17, 2);
    if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month) || hour > 23 || minute > 59 ||
        second > 59) {
        return std::nullopt;
    }
    const std::int64_t seconds = DaysFromCivil(year, month, day) * 86400 + hour * 3600 + minute * 60 + second;
    return static_cast<std::time_t>(seconds);
}

std::string ExpiryRefusal(const boost::property_tree::ptree& document, std::time_t now) {
    const auto expires = document.get_child_optional("expires");
    const std::optional<std::time_t> time =
        expires && expires->empty() ? ParseUtcTime(expires->data()) : std::nullopt;
    if (!time) {
        return "no expiry date";
    }
    return *time > now ? std::string() : "expired at " + expires->data();
}

std::string BindingRefusal(const boost::property_tree::ptree& document, const AskedRelease& asked, bool required) {
    std::string reason = NameRefusal(document, "type", asked.type, required);
    if (reason.empty()) {
        reason = NameRefusal(document, "platform", asked.platform, required);
    }
    if (reason.empty()) {
        reason = SkusRefusal(document, asked.skus, required);
    }
    if (reason.empty()) {
        std::string problem;
        const std::optional<std::string> channel = NamedText(document, "channel", problem);
        if (!problem.empty()) {
            reason = problem;
        } else if (channel && asked.channel.empty()) {
            reason = "the document is for channel " + LogText(*channel) + ", while none was asked for";
        } else if (channel && *channel != asked.channel) {
            reason = "the document is for channel " + LogText(*channel) + ", not " + asked.channel;
        }
    }
    return reason;
}

std::string FileDigestRefusal(const boost::property_tree::ptree& product) {
    if (!HasDigestAndSize(product)) {
        return "no SHA-256 and size for " +
               LogText(RedactedUrl(product.get<std::string>("permalink", "the installer")));
    }
    if (const auto components = product.get_child_optional("components")) {
        for (const auto& component : *components) {
            if (!HasDigestAndSize(component.second)) {
                return "no SHA-256 and size for " +
                       LogText(RedactedUrl(component.second.get<std::string>("permalink", "a component")));
            }
        }
    }
    return std::string();
}

}  // namespace Korvane::UpdateManager
