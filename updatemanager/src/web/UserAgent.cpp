/*
 * Builds the agent text once, on the first call, and returns copies; initialising a local static
 * is thread-safe.
 */
#include "web/UserAgent.h"

#include "platform/OsVersion.h"

namespace Korvane::UpdateManager {

std::string UserAgent() {
    static const std::string agent = std::string("updater/") + UPDATER_VERSION + " (" + Platform::OsDescription() + ")";
    return agent;
}

std::string UpdaterVersion() { return UPDATER_VERSION; }

}  // namespace Korvane::UpdateManager
