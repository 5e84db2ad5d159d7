/*
 * Turns build settings into the values the program runs with and puts them, with the command
 * line's affinity, on an update manager.
 */
#include "DeploymentSettings.h"

#include "ServerAddress.h"
#include "core/UpdateManager.h"

#include <boost/algorithm/string/split.hpp>

#include <chrono>

namespace Korvane::Updater {

const char* const kDefaultResourcesServer = UPDATER_DEFAULT_SERVER;
const char* const kAffinityHeaderName = UPDATER_AFFINITY_HEADER;

std::vector<std::string> TrustedKeys() {
    const std::string list = UPDATER_TRUSTED_KEYS;
    std::vector<std::string> keys;
    // Splitting an empty text would give one empty key instead of no keys.
    if (!list.empty()) {
        boost::split(keys, list, [](char c) { return c == ','; });
    }
    return keys;
}

std::string ResourcesServer(const std::string& server) {
    return NormalisedServerAddress(server.empty() ? std::string(kDefaultResourcesServer) : server);
}

void ApplyDeploymentSettings(UpdateManager::UpdateManager& manager, const std::string& affinity) {
    // Starts from the manager's present settings, so those not set below keep their values.
    UpdateManager::UpdateSettings settings = manager.Settings();
    settings.trusted_keys = TrustedKeys();
    settings.installer_busy_retries = UPDATER_INSTALLER_BUSY_RETRIES;
    settings.installer_busy_wait = std::chrono::seconds(UPDATER_INSTALLER_BUSY_WAIT);
    if (!affinity.empty()) {
        // Replaces the whole set of request headers; with an empty affinity they stay as they
        // were, while the channel is overwritten either way.
        settings.request_headers = {{kAffinityHeaderName, affinity}};
    }
    settings.channel = affinity;
    manager.Configure(settings);
}

// sizeof counts the literal's terminating null, hence 13.
static_assert(sizeof(UPDATER_AFFINITY_HEADER) == 13, "the affinity header name has 12 characters");

}  // namespace Korvane::Updater
