// Signed releases: the files' digests and the versions accepted before.
#include "core/ReleaseAcceptance.h"

#include "Log.h"
#include "LogText.h"
#include "Version.h"
#include "core/ReleaseChecks.h"
#include "core/RollbackState.h"

#include <optional>
#include <string>

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "update_manager";

// Why `version` may not be accepted for `key` after what `state` records: "" when it
// may; without a state (no folder to keep it in) or with a damaged one, nothing is.
std::string RollbackRefusal(const RollbackState* state, const ProductKey& key, const std::string& version) {
    if (state == nullptr) {
        return "no state folder to keep the accepted versions in";
    }
    if (state->Damaged()) {
        return "the accepted versions in " + state->Path() + " cannot be read";
    }
    const std::string before = state->Accepted(key.type, key.sku);
    if (!before.empty() && PackVersion(version) < PackVersion(before)) {
        return "version " + LogText(version) + " is older than " + LogText(before) + " accepted before";
    }
    return std::string();
}

}  // namespace

ReleaseAcceptance::ReleaseAcceptance(const UpdateSettings& settings, const std::string& server)
    : settings_(settings), server_(server) {}

void ReleaseAcceptance::Refuse(const ProductKey& key, const std::string& reason) {
    refused_.insert(key);
    Log(kChannel, LOG_ERROR, "Release refused for ", key.type, "/", key.sku, ": ", reason);
}

bool ReleaseAcceptance::Accept(const ProductKey& key, const boost::property_tree::ptree& product,
                               RollbackState* state) {
    const std::string version = product.get<std::string>("version", "");
    std::string reason = FileDigestRefusal(product);
    if (reason.empty()) {
        reason = RollbackRefusal(state, key, version);
    }
    if (!reason.empty()) {
        Refuse(key, reason);
        return false;
    }
    return true;
}

void ReleaseAcceptance::RecordVerified(const ProductKey& key) {
    const auto found = downloading_.find(key);
    if (found == downloading_.end()) {
        return;
    }
    const std::string version = found->second;
    downloading_.erase(found);
    std::optional<RollbackState> state = AcceptedVersions();
    if (state && !state->Damaged()) {
        state->Accept(key.type, key.sku, version);
        state->Save();
    }
}

std::optional<RollbackState> ReleaseAcceptance::AcceptedVersions() const {
    if (settings_.trusted_keys.empty() || settings_.state_folder.empty()) {
        return std::nullopt;
    }
    return RollbackState(settings_.state_folder, server_);
}

}  // namespace Korvane::UpdateManager
