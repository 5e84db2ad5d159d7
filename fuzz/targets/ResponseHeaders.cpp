// The readers of response header values and URLs. Input: four texts separated by
// line feeds: Content-Range (also read as Retry-After), Content-Disposition, a URL path,
// a URL.
#include "FuzzSupport.h"
#include "web/ResponseHeaders.h"

#include <Poco/Exception.h>
#include <Poco/Net/HTTPCredentials.h>
#include <Poco/URI.h>

#include <vector>

using namespace Korvane;
using namespace Korvane::UpdateManager;

namespace {

// The password Poco reads from `url`; empty when it has none or cannot read it.
std::string PocoPassword(const std::string& url) {
    try {
        const Poco::URI uri(url);
        std::string user;
        std::string password;
        Poco::Net::HTTPCredentials::extractCredentials(uri, user, password);
        return password;
    } catch (const Poco::Exception&) {
        return "";
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> parts(1);
    for (const char c : Fuzzing::Text(data, size)) {
        if (c == '\n' && parts.size() < 4) {
            parts.emplace_back();
        } else {
            parts.back() += c;
        }
    }
    parts.resize(4);

    if (const auto range = ParseContentRange(parts[0])) {
        Fuzzing::Check(range->first.has_value() == range->last.has_value(), "Content-Range: both ends or none");
        Fuzzing::Check(range->first || range->total, "Content-Range: '*/*' refused");
        Fuzzing::Check(!range->first || *range->first <= *range->last, "Content-Range: first <= last");
        Fuzzing::Check(!range->first || !range->total || *range->last < *range->total, "Content-Range: last < total");
    }
    if (const auto number = DecimalNumber(parts[0])) {
        Fuzzing::Check(*number >= 0, "DecimalNumber: not negative");
    }
    if (const auto busy = ServerBusyFor(503, parts[0], 1'800'000'000)) {
        Fuzzing::Check(busy->count() >= 0 && *busy <= kServerBusyLimit, "ServerBusyFor: within its limit");
    }
    const std::string disposition = DispositionExtension(parts[1]);
    Fuzzing::Check(disposition.empty() || disposition[0] == '.', "DispositionExtension: starts with a dot");
    const std::string extension = PathExtension(parts[2]);
    Fuzzing::Check(extension.empty() || extension[0] == '.', "PathExtension: starts with a dot");
    Fuzzing::Check(extension.find('/') == std::string::npos, "PathExtension: one piece of the path");

    const std::string password = PocoPassword(parts[3]);
    if (!password.empty()) {
        // The path may quote anything; the authority must not hold the password.
        const std::string shown = WithoutPassword(parts[3]);
        const std::size_t scheme = shown.find("://");
        const std::size_t start = scheme == std::string::npos ? 0 : scheme + 3;
        const std::string authority = shown.substr(start, shown.find_first_of("/?#", start) - start);
        Fuzzing::Check(authority.find(":" + password + "@") == std::string::npos, "WithoutPassword: password left");
        Fuzzing::Check(PocoPassword(shown).empty(), "WithoutPassword: Poco still reads a password");
    }
    return 0;
}
