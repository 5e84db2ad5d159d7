#include "DeploymentSettings.h"

#include <boost/algorithm/string/split.hpp>

namespace Korvane::Updater {

const char* const kDefaultResourcesServer = UPDATER_DEFAULT_SERVER;
const char* const kAffinityHeaderName = UPDATER_AFFINITY_HEADER;

std::vector<std::string> TrustedKeys() {
    const std::string list = UPDATER_TRUSTED_KEYS;
    std::vector<std::string> keys;
    if (!list.empty()) {
        boost::split(keys, list, [](char c) { return c == ','; });
    }
    return keys;
}

static_assert(sizeof(UPDATER_AFFINITY_HEADER) == 13, "the affinity header name has 12 characters");

}  // namespace Korvane::Updater
