/*
 * Moves the user name and password out of a URL and decides at each redirect which credentials the
 * next hop gets.
 */
#include "web/UrlCredentials.h"

#include <Poco/Net/HTTPCredentials.h>

namespace Korvane::UpdateManager {

namespace {

bool SameOrigin(const Poco::URI& a, const Poco::URI& b) {
    return a.getScheme() == b.getScheme() && a.getHost() == b.getHost() && a.getPort() == b.getPort();
}

}  // namespace

UrlCredentials UrlCredentials::TakenFrom(Poco::URI& uri) {
    UrlCredentials credentials;
    if (uri.getUserInfo().empty()) {
        return credentials;
    }
    credentials.present = true;
    Poco::Net::HTTPCredentials::extractCredentials(uri, credentials.user, credentials.password);
    // Must follow the extraction, which reads the user information from the URL.
    uri.setUserInfo("");
    return credentials;
}

UrlCredentials UrlCredentials::AfterRedirect(const Poco::URI& from, const Poco::URI& to,
                                             const std::string& toUserInfo) const {
    UrlCredentials next;
    if (!toUserInfo.empty()) {
        next.present = true;
        Poco::Net::HTTPCredentials::extractCredentials(toUserInfo, next.user, next.password);
    } else if (SameOrigin(from, to)) {
        next = *this;
    }
    return next;
}

}  // namespace Korvane::UpdateManager
