#pragma once

#include <boost/property_tree/ptree.hpp>

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// Why a signed resources document may not be used at `now`: "" when its top-level
// "expires" time lies in the future; else "no expiry date" or "expired at <time>".
std::string ExpiryRefusal(const boost::property_tree::ptree& document, std::time_t now);

// What a resources request asked for, which the document that answers it must name.
struct AskedRelease {
    std::string type;
    std::string platform;
    std::vector<std::string> skus;
    std::string channel = {};  // empty: no channel asked for
};

// Why a resources document may not answer `asked`: "" when its top-level "type" and
// "platform" texts equal those asked, its "skus" list holds every SKU asked and a
// "channel" it names equals the one asked (with none asked, any channel is refused).
// With `required` (a keyed build, whose documents can be bound only by these members),
// a document lacking "type", "platform" or "skus" is refused too; otherwise only the
// members present are compared. The reason quotes the document's names escaped for a
// log line, e.g. "the document is for platform mac, not windows".
std::string BindingRefusal(const boost::property_tree::ptree& document, const AskedRelease& asked, bool required);

// Why the files of a signed product object may not be trusted: "" when the installer
// and every component carry a "sha256" of 64 hexadecimal digits and a "size"; else
// "no SHA-256 and size for <permalink>".
std::string FileDigestRefusal(const boost::property_tree::ptree& product);

}  // namespace Korvane::UpdateManager
