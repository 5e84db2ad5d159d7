// Signed releases: the documents' sequences, the files' digests and the versions
// installed before.
#include "core/ReleaseAcceptance.h"

#include "Log.h"
#include "LogText.h"
#include "Version.h"
#include "core/ReleaseChecks.h"
#include "core/ResourcesFetch.h"
#include "core/RollbackState.h"

#include <optional>
#include <string>

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "update_manager";

// Why nothing may be accepted with `state`: "" when it can be; without a state (no
// folder to keep it in) or with a damaged one, nothing can.
std::string StateRefusal(const RollbackState* state) {
    // The null test has to come first, as the next one uses the pointer.
    if (state == nullptr) {
        return "no state folder to keep the accepted versions in";
    }
    if (state->Damaged()) {
        return "the accepted versions in " + state->Path() + " cannot be read";
    }
    return std::string();
}

// Why the document of `answer` may not follow what `state` recorded from its address.
std::string SequenceRefusal(const ResourcesAnswer& answer, const RollbackState& state) {
    if (!answer.sequence) {
        return "the document names no sequence number";
    }
    // Sequences are kept per address, so the first document from an address passes with any
    // number. After 7 was recorded, 6 is refused, 7 passes only with the same SHA-256, and 8
    // passes.
    const std::optional<RollbackState::Document> before = state.AcceptedDocument(answer.address);
    if (!before) {
        return std::string();
    }
    if (*answer.sequence < before->sequence) {
        return "sequence " + std::to_string(*answer.sequence) + " is lower than " +
               std::to_string(before->sequence) + " accepted before";
    }
    if (*answer.sequence == before->sequence && answer.sha256 != before->sha256) {
        return "sequence " + std::to_string(*answer.sequence) + " was accepted before with other content";
    }
    return std::string();
}

}  // namespace

ReleaseAcceptance::ReleaseAcceptance(const UpdateSettings& settings, const std::string& server)
    : settings_(settings), server_(server) {}

void ReleaseAcceptance::Refuse(const ProductKey& key, const std::string& reason) {
    // The mark stays until ClearRefusal; a repeated refusal leaves the set unchanged but is logged
    // again.
    refused_.insert(key);
    Log(kChannel, LOG_ERROR, "Release refused for ", key.type, "/", key.sku, ": ", reason);
}

bool ReleaseAcceptance::AcceptDocument(const ResourcesAnswer& answer, RollbackState* state) {
    std::string reason = StateRefusal(state);
    if (reason.empty()) {
        // Reached only when StateRefusal found nothing, so `state` is not null here.
        reason = SequenceRefusal(answer, *state);
    }
    if (!reason.empty()) {
        // One document answers for several SKUs of one type, so its refusal applies to each of
        // them.
        for (const std::string& sku : answer.skus) {
            Refuse(ProductKey{sku, answer.type}, reason);
        }
        return false;
    }
    // The sequence has a value here, since SequenceRefusal turns down a document without one.
    // Saving at once lets a later run compare against it.
    state->AcceptDocument(answer.address, RollbackState::Document{*answer.sequence, answer.sha256});
    state->Save();
    return true;
}

bool ReleaseAcceptance::Accept(const ProductKey& key, const boost::property_tree::ptree& product,
                               const RollbackState* state) {
    // The digests are checked before the state, so when both are at fault the log names the
    // digests. The state is only read: a version is recorded when its install has succeeded.
    std::string reason = FileDigestRefusal(product);
    if (reason.empty()) {
        reason = StateRefusal(state);
    }
    if (!reason.empty()) {
        Refuse(key, reason);
        return false;
    }
    return true;
}

void ReleaseAcceptance::RecordInstalled(const ProductKey& key, const std::string& version) {
    std::optional<RollbackState> state = State();
    // A version that packs to 0 could not be compared later, and a damaged state is not written
    // over; in both cases nothing is recorded.
    if (state && !state->Damaged() && PackVersion(version) != 0) {
        state->Accept(key.type, key.sku, version, true);
        state->Save();
    }
}

std::optional<RollbackState> ReleaseAcceptance::State() const {
    if (settings_.state_folder.empty()) {
        return std::nullopt;
    }
    // Built anew at each call, so a change of the state folder or the trusted keys in the owner's
    // settings takes effect at the next one.
    return RollbackState(settings_.state_folder, server_, RollbackState::KeysDigest(settings_.trusted_keys));
}

}  // namespace Korvane::UpdateManager
