/*
 * Judges one redirect at a time and keeps no state: NextHop resolves the location, separates its
 * user information and names the first reason to refuse it, while the caller counts the redirects.
 */
#include "web/RedirectPolicy.h"

#include <Poco/Exception.h>

namespace Korvane::UpdateManager {

namespace {

constexpr int kMaxRedirects = 5;

}  // namespace

bool IsRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

RedirectHop NextHop(const Poco::URI& from, const std::string& location, int redirectsSoFar) {
    RedirectHop hop;
    hop.next = from;
    bool readable = true;
    try {
        hop.next.resolve(location);
    } catch (const Poco::SyntaxException&) {
        readable = false;
    }
    // Copied out before it is cleared, so that the resolved URL is logged without it.
    hop.userInfo = hop.next.getUserInfo();
    hop.next.setUserInfo("");
    hop.shown = readable ? hop.next.toString() : location;
    const std::string scheme = hop.next.getScheme();
    // The first match wins, so an unreadable location is reported as such whatever its scheme.
    // Counts 0 to 4 pass; with 5 already followed, the sixth redirect is refused.
    hop.refusal = !readable                                         ? "unreadable location"
                  : redirectsSoFar == kMaxRedirects                 ? "too many redirects"
                  : scheme != "http" && scheme != "https"           ? "unsupported scheme"
                  : from.getScheme() == "https" && scheme == "http" ? "https to http"
                                                                    : nullptr;
    return hop;
}

}  // namespace Korvane::UpdateManager
