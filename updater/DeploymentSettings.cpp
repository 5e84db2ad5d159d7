#include "DeploymentSettings.h"

namespace Korvane::Updater {

const char* const kDefaultResourcesServer = UPDATER_DEFAULT_SERVER;
const char* const kAffinityHeaderName = UPDATER_AFFINITY_HEADER;

static_assert(sizeof(UPDATER_AFFINITY_HEADER) == 13, "the affinity header name has 12 characters");

}  // namespace Korvane::Updater
