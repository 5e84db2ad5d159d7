#pragma once

#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// Where releases live on a resources server, as the updater asks for them and the
// publisher writes them. Paths are relative to the server's root and written with '/'.

// The version selector of the document that describes the latest release.
constexpr const char* kLatestSelector = "latest";

// The folder that holds every resources document: "api/resources".
constexpr const char* kResourcesFolder = "api/resources";

// What a resources document is for: the type, SKU and platform of the request that
// fetches it.
struct ReleaseTarget {
    std::string type;
    std::string sku;
    std::string platform;
};

// The resources document's path: "api/resources/" + type + "/" + the SKUs joined with
// ";" + "/" + platform + "/" + version selector.
std::string ResourcesPath(const std::string& type, const std::vector<std::string>& skus, const std::string& platform,
                          const std::string& version_selector);

// The resources request: server + "/" + ResourcesPath(type, skus, platform, version_selector).
std::string BuildResourcesUrl(const std::string& server, const std::string& type,
                              const std::vector<std::string>& skus, const std::string& platform,
                              const std::string& version_selector);

// The folder that the files of version `version` of `target` are published in:
// "files/TYPE/SKU/PLATFORM/VERSION". Each platform of a version has its own, so one
// never replaces another's installer.
std::string FilesFolder(const ReleaseTarget& target, const std::string& version);

// Where the signatures of `document`, found at `documentLocation` (a URL, or the path of
// a published file), are: the location followed by "." + the document's lowercase hex
// SHA-256 + ".sig".
std::string SignatureUrl(const std::string& documentLocation, const std::string& document);

}  // namespace Korvane::UpdateManager
