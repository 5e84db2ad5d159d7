#pragma once

#include <string>
#include <vector>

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

}  // namespace Korvane::Updater
