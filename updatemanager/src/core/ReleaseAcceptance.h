#pragma once

#include "core/UpdateSettings.h"
#include "model/ProductKey.h"

#include <boost/property_tree/ptree.hpp>

#include <optional>
#include <set>
#include <string>

namespace Korvane::UpdateManager {

class RollbackState;
struct ResourcesAnswer;

// Signed releases: which products' latest releases were refused (they stay in the
// status Error), the documents accepted from the server and the versions installed
// from it. Reads the trusted keys and the state folder from the owner's settings at
// each call. Owner's thread only.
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
    // With trusted keys: whether the authentic document of `answer` may be used after
    // what `state` records (null: no state folder, so no document may): it names a
    // "sequence", not lower than the one last accepted from its address and, when equal,
    // with the same bytes. It is then recorded as accepted (the state saved); otherwise
    // every product asked for is refused (logged) and false comes back.
    bool AcceptDocument(const ResourcesAnswer& answer, RollbackState* state);
    // With trusted keys: whether the product object of an accepted document may be used:
    // file digests present and a usable `state`. Otherwise the product is refused
    // (logged) and false comes back.
    bool Accept(const ProductKey& key, const boost::property_tree::ptree& product, const RollbackState* state);
    // An install of `version` for `key` succeeded: it is recorded as the version this
    // updater installed, whatever was recorded before (a revoked version is replaced by
    // an older one). Nothing without a state folder.
    void RecordInstalled(const ProductKey& key, const std::string& version);
    // What this updater recorded of the server (see RollbackState); nothing without a
    // state folder.
    std::optional<RollbackState> State() const;

private:
    const UpdateSettings& settings_;
    const std::string& server_;
    std::set<ProductKey> refused_;
};

}  // namespace Korvane::UpdateManager
