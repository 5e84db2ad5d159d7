#pragma once

#include "core/UpdateSettings.h"
#include "model/ProductKey.h"

#include <boost/property_tree/ptree.hpp>

#include <map>
#include <optional>
#include <set>
#include <string>

namespace Korvane::UpdateManager {

class RollbackState;

// Signed releases: which products' latest releases were refused (they stay in the
// status Error), and the versions accepted from the server, recorded once a download of
// them is verified. Reads the trusted keys and the state folder from the owner's
// settings at each call. Owner's thread only.
class ReleaseAcceptance {
public:
    // `settings` and `server` are the owner's, and outlive this object.
    ReleaseAcceptance(const UpdateSettings& settings, const std::string& server);

    // Whether the latest release of `key` was refused.
    bool Refused(const ProductKey& key) const { return refused_.count(key) != 0; }
    // Forgets a refusal, before a new answer about the product is judged.
    void ClearRefusal(const ProductKey& key) { refused_.erase(key); }
    // Marks a product's release refused and writes the one line that says why.
    void Refuse(const ProductKey& key, const std::string& reason);
    // With trusted keys: whether the product object of an authentic document may be
    // used: file digests present, no rollback against `state` (null: no state folder).
    // Otherwise the product is refused (logged) and false comes back. Nothing is
    // recorded yet: see RecordVerified.
    bool Accept(const ProductKey& key, const boost::property_tree::ptree& product, RollbackState* state);
    // A download of `version` for `key` was launched; RecordVerified records it.
    void DownloadLaunched(const ProductKey& key, const std::string& version) { downloading_[key] = version; }
    // With trusted keys: records the version whose download for `key` was just verified
    // (size and SHA-256) as accepted from this server; from then on older ones are refused.
    void RecordVerified(const ProductKey& key);
    // With trusted keys, the versions accepted before from this server; nothing
    // without trusted keys or without a state folder.
    std::optional<RollbackState> AcceptedVersions() const;

private:
    const UpdateSettings& settings_;
    const std::string& server_;
    std::set<ProductKey> refused_;
    // The version of the release each running download fetches, recorded as accepted
    // once its file is verified.
    std::map<ProductKey, std::string> downloading_;
};

}  // namespace Korvane::UpdateManager
