#pragma once

namespace Korvane::Updater {

// The resources server used when the command line names none (build setting
// UPDATER_DEFAULT_SERVER).
extern const char* const kDefaultResourcesServer;

// The name of the header field that carries the affinity to the resources server
// (build setting UPDATER_AFFINITY_HEADER, 12 characters).
extern const char* const kAffinityHeaderName;

}  // namespace Korvane::Updater
