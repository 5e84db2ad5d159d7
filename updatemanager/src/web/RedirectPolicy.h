#pragma once

#include <Poco/URI.h>

#include <string>

namespace Korvane::UpdateManager {

// The redirect statuses that are followed: 301, 302, 303, 307 and 308.
bool IsRedirect(int status);

// Where a redirect leads, or why it is not followed.
struct RedirectHop {
    Poco::URI next;          // the location resolved against the URL redirected from, without user information
    std::string userInfo;    // the location's user information
    std::string shown;       // the location for the log: `next` when readable, else the location as sent
    const char* refusal = nullptr;  // "unreadable location", "too many redirects", "unsupported scheme",
                                    // "https to http"; null when the redirect is followed
};

// The hop from `from` to `location` after `redirectsSoFar` redirects: at most 5 are
// followed, to http or https only, and never from https to http. Any thread.
RedirectHop NextHop(const Poco::URI& from, const std::string& location, int redirectsSoFar);

}  // namespace Korvane::UpdateManager
