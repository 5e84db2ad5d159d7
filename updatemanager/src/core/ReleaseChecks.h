#pragma once

#include <boost/property_tree/ptree.hpp>

#include <ctime>
#include <optional>
#include <string>

namespace Korvane::UpdateManager {

// The moment an RFC 3339 UTC time "YYYY-MM-DDTHH:MM:SSZ" names, in seconds since
// 1970; nothing for any other text or an impossible date.
std::optional<std::time_t> ParseUtcTime(const std::string& text);

// Why a signed resources document may not be used at `now`: "" when its top-level
// "expires" time lies in the future; else "no expiry date" or "expired at <time>".
std::string ExpiryRefusal(const boost::property_tree::ptree& document, std::time_t now);

// Why the files of a signed product object may not be trusted: "" when the installer
// and every component carry a "sha256" of 64 hexadecimal digits and a "size"; else
// "no SHA-256 and size for <permalink>".
std::string FileDigestRefusal(const boost::property_tree::ptree& product);

}  // namespace Korvane::UpdateManager
