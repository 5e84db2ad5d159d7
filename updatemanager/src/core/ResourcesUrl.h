#pragma once

#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// The resources request: server + "/api/resources/" + type + "/" + the SKUs joined
// with ";" + "/" + platform + "/" + version selector.
std::string BuildResourcesUrl(const std::string& server, const std::string& type,
                              const std::vector<std::string>& skus, const std::string& platform,
                              const std::string& version_selector);

}  // namespace Korvane::UpdateManager
