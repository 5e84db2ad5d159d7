#pragma once

#include <Poco/URI.h>

#include <string>

namespace Korvane::UpdateManager {

// Basic credentials that a URL carries in its user information, for its own host.
struct UrlCredentials {
    bool present = false;
    std::string user;
    std::string password;

    // The credentials of `uri`, whose user information is then removed, so that
    // nothing sends or logs it with the URL.
    static UrlCredentials TakenFrom(Poco::URI& uri);
    // The credentials for the next hop of a redirect from `from` to `to`:
    // `toUserInfo` (the location's own user information) when it has any, these when
    // `to` is the same scheme, host and port, else none.
    UrlCredentials AfterRedirect(const Poco::URI& from, const Poco::URI& to, const std::string& toUserInfo) const;
};

}  // namespace Korvane::UpdateManager
