/*
 * Puts the parts together in the order given, with no escaping here, so `server` comes without a
 * trailing slash and the parts fit a URL path.
 */
#include "core/ResourcesUrl.h"

#include "StlUtils.h"

namespace Korvane::UpdateManager {

std::string BuildResourcesUrl(const std::string& server, const std::string& type,
                              const std::vector<std::string>& skus, const std::string& platform,
                              const std::string& version_selector) {
    return server + "/api/resources/" + type + "/" + stlutils::join(skus.begin(), skus.end()) + "/" + platform +
           "/" + version_selector;
}

}  // namespace Korvane::UpdateManager
