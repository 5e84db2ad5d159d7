#pragma once

#include "release/ReleaseLayout.h"

#include <boost/filesystem/path.hpp>
#include <boost/property_tree/ptree.hpp>

#include <string>

namespace Korvane::UpdateManager {
class SignatureVerifier;
}

namespace Korvane::Tools {

using UpdateManager::ReleaseTarget;

// The document at `path`, a "latest" at api/resources/TYPE/SKU/PLATFORM/ below `tree`,
// read and checked before it is signed again: its signature file verifies under
// `verifier`; the members "type", "platform" and "skus", where present, and each
// product's "product_sku" name its folder; every file it describes (installer and
// components) lies below `tree` where its permalink points (the path after its "files"
// segment, as published now or as published before per-platform folders) with the
// recorded "size" and "sha256". Returns the document bound to its folder by
// BindReleaseDocument. Reads only; throws PublishError "cannot re-sign PATH: REASON".
boost::property_tree::ptree ResignableDocument(const boost::filesystem::path& tree, const boost::filesystem::path& path,
                                               const UpdateManager::SignatureVerifier& verifier);

}  // namespace Korvane::Tools
