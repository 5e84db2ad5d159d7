/*
 * Checks a parsed release document against the clock, the request and the needs of a download, and
 * answers with a reason text in which "" means no objection. FetchResources calls ExpiryRefusal
 * only for keyed requests, once the signature has verified, and BindingRefusal with or without
 * keys. BindingRefusal goes through type, platform, SKUs and channel in that order and stops at
 * the first reason. Members are read through optional or defaulted getters, so a missing or
 * malformed one becomes a refusal or a pass by rule, not an exception.
 */
#include "core/ReleaseChecks.h"

#include "LogText.h"
#include "RedactedUrl.h"
#include "release/UtcTime.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace Korvane::UpdateManager {

namespace {

bool IsSha256Text(const std::string& text) {
    // Upper and lower case digits both pass. The cast matters because std::isxdigit is undefined
    // for negative values, which a plain char above 0x7F can be.
    return text.size() == 64 &&
           std::all_of(text.begin(), text.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); });
}

// Whether `file` has a well-formed "sha256" and a numeric "size".
bool HasDigestAndSize(const boost::property_tree::ptree& file) {
    // The optional is tested for presence, not value: a size of 0 passes, while a missing size or
    // a text such as "big" does not.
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
    // get_child_optional yields the first match only, so a repeated member has to be caught by
    // count. Having children means an object or a list; a JSON number has none and passes as its
    // text, so 5 is read as "5".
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
    // NamedText returns nothing both for a missing member and for a malformed one. Without this
    // test first, a duplicated "type" would count as missing and pass when `required` is false.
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
        // The property tree stores list items under empty keys, so a key betrays an object, and
        // children betray a nested item.
        if (!key.empty() || !item.empty()) {
            return "the document's skus are not a list of texts";
        }
        named.push_back(item.data());
    }
    // A plain text such as "skus": "A" has no children, so the loop above never sees it; its data
    // gives it away here. An empty list gets through and then fails on the first SKU asked.
    if (document.count("skus") != 1 || (list->empty() && !list->data().empty())) {
        return "the document's skus are not a list of texts";
    }
    // Only the SKUs asked must be present: for A, a list of A and B is accepted, for A and C it is
    // refused. Order and extra entries do not matter.
    for (const std::string& sku : asked) {
        if (std::find(named.begin(), named.end(), sku) == named.end()) {
            return "the document is not for SKU " + sku;
        }
    }
    return std::string();
}

}  // namespace

std::string ExpiryRefusal(const boost::property_tree::ptree& document, std::time_t now) {
    const auto expires = document.get_child_optional("expires");
    const std::optional<std::time_t> time =
        expires && expires->empty() ? ParseUtcTime(expires->data()) : std::nullopt;
    if (!time) {
        return "no expiry date";
    }
    // The expiry second itself is already too late: with `now` at 1000, an expiry of 1000 is
    // refused and 1001 is accepted.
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
        // `required` plays no part here: a document without a channel passes even in a keyed
        // build, whatever channel was asked for.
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
    // A product without "components" needs only its own digest and size. Otherwise the first
    // component lacking either one refuses the whole product.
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
