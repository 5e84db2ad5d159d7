#pragma once

#include <string>
#include <vector>

namespace Korvane::UpdateManager {
class UpdateManager;
}

namespace Korvane::Updater {

// The resources server used when the command line names none (build setting
// UPDATER_DEFAULT_SERVER).
extern const char* const kDefaultResourcesServer;

// The name of the header field that carries the affinity to the resources server
// (build setting UPDATER_AFFINITY_HEADER, 12 characters).
extern const char* const kAffinityHeaderName;

// The Ed25519 public keys releases must be signed by (build setting
// UPDATER_TRUSTED_KEYS, base64 texts); empty when releases are not authenticated.
std::vector<std::string> TrustedKeys();

// The resources server the program asks: `server` from the command line, or the
// default when it is empty, in its normalised spelling (NormalisedServerAddress): one
// spelling per server, since "https://host/" would otherwise ask "//api/resources/..."
// and keep a rollback state apart from "https://host".
std::string ResourcesServer(const std::string& server);

// Gives `manager` the program's settings: the trusted keys, how an installer that
// reports another installation in progress is tried again (build settings
// UPDATER_INSTALLER_BUSY_RETRIES and UPDATER_INSTALLER_BUSY_WAIT, in seconds) and, for a
// non-empty `affinity`, the affinity header sent with every resources request and the release
// channel followed where a product offers it.
void ApplyDeploymentSettings(UpdateManager::UpdateManager& manager, const std::string& affinity);

}  // namespace Korvane::Updater
