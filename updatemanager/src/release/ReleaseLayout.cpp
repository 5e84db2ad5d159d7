/*
 * Joins the given parts with '/' into the paths and URLs of a release. The parts go in exactly as
 * given, so an empty one leaves two slashes in a row, and so does a server that ends in '/'.
 */
#include "release/ReleaseLayout.h"

#include "Sha256.h"
#include "StlUtils.h"

namespace Korvane::UpdateManager {

std::string ResourcesPath(const std::string& type, const std::vector<std::string>& skus, const std::string& platform,
                          const std::string& version_selector) {
    return std::string(kResourcesFolder) + "/" + type + "/" + stlutils::join(skus.begin(), skus.end()) + "/" +
           platform + "/" + version_selector;
}

std::string BuildResourcesUrl(const std::string& server, const std::string& type,
                              const std::vector<std::string>& skus, const std::string& platform,
                              const std::string& version_selector) {
    return server + "/" + ResourcesPath(type, skus, platform, version_selector);
}

std::string FilesFolder(const ReleaseTarget& target, const std::string& version) {
    return "files/" + target.type + "/" + target.sku + "/" + target.platform + "/" + version;
}

// The name depends on the document's bytes: a changed document looks for its signatures under
// another name, so the signature files of both can stand side by side.
std::string SignatureUrl(const std::string& documentLocation, const std::string& document) {
    return documentLocation + "." + Sha256Hex(document) + ".sig";
}

}  // namespace Korvane::UpdateManager
