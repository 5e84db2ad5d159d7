#pragma once

#include <boost/filesystem/path.hpp>
#include <boost/property_tree/ptree.hpp>

#include <string>

namespace Korvane::UpdateManager {
class SignatureVerifier;
}

namespace Korvane::Tools {

// What a resources document is for: the type, SKU and platform of the request that
// fetches it, api/resources/TYPE/SKU/PLATFORM/latest.
struct DocumentTarget {
    std::string type;
    std::string sku;
    std::string platform;
};

// The folder, relative to the tree and written with '/', that the files of version
// `version` of `target` are published in: files/TYPE/SKU/PLATFORM/VERSION. Each
// platform of a version has its own, so one never replaces another's installer.
std::string FilesFolder(const DocumentTarget& target, const std::string& version);

// Writes the members that bind `document` to `target` at its top level: "type",
// "platform" and "skus" (an array of the one SKU). Clients refuse a document whose
// names differ from what they asked for, so a signed document cannot be served for
// another product.
void BindDocument(boost::property_tree::ptree& document, const DocumentTarget& target);

// The document at `path`, a "latest" at api/resources/TYPE/SKU/PLATFORM/ below `tree`,
// read and checked before it is signed again: its signature file verifies under
// `verifier`; the members "type", "platform" and "skus", where present, and each
// product's "product_sku" name its folder; every file it describes (installer and
// components) lies below `tree` where its permalink points (the path after its "files"
// segment, as published now or as published before per-platform folders) with the
// recorded "size" and "sha256". Returns the document bound to its folder by
// BindDocument. Reads only; throws PublishError "cannot re-sign PATH: REASON".
boost::property_tree::ptree ResignableDocument(const boost::filesystem::path& tree, const boost::filesystem::path& path,
                                               const UpdateManager::SignatureVerifier& verifier);

}  // namespace Korvane::Tools
