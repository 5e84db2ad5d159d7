// Signed releases: the document's signature and expiry, the files' digests and the
// versions accepted before.
#include "core/UpdateManager.h"

#include "Log.h"
#include "Version.h"
#include "core/ReleaseChecks.h"
#include "core/RollbackState.h"
#include "core/SignatureVerifier.h"
#include "web/WebClient.h"

#include <chrono>
#include <optional>
#include <sstream>

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "update_manager";

// The signature file at `url`; nothing when it cannot be fetched whole or holds more
// than SignatureVerifier::kMaxSignatureFileSize bytes.
std::optional<std::string> FetchSignatures(WebClient& client, const std::string& url,
                                           const WebClient::Headers& headers) {
    constexpr auto limit = static_cast<std::int64_t>(SignatureVerifier::kMaxSignatureFileSize);
    client.setRangeStart(0);
    try {
        client.Request(url, headers);
    } catch (const std::exception&) {
        return std::nullopt;
    }
    if (!client.ok() || client.contentLength() > limit) {
        return std::nullopt;
    }
    std::ostringstream text;
    std::int64_t received = 0;
    while (client.HasMoreData()) {
        received += client.ReadChunk(text);
        if (received > limit) {
            return std::nullopt;
        }
    }
    if (client.state() != RequestState::Complete) {
        return std::nullopt;
    }
    return text.str();
}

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
        return "version " + version + " is older than " + before + " accepted before";
    }
    return std::string();
}

}  // namespace

void UpdateManager::RefuseRelease(const ProductKey& key, const std::string& reason) {
    refused.insert(key);
    Log(kChannel, LOG_ERROR, "Release refused for ", key.type, "/", key.sku, ": ", reason);
}

bool UpdateManager::AuthenticDocument(WebClient& client, const std::string& url, const std::string& document,
                                      const boost::property_tree::ptree& tree, const std::string& type,
                                      const std::vector<std::string>& skus) {
    std::string reason;
    const std::optional<std::string> signatures = FetchSignatures(client, SignatureUrl(url, document), request_headers);
    if (!signatures || !SignatureVerifier(trusted_keys).Verify(document, *signatures)) {
        reason = "no valid signature by a trusted key";
    } else {
        reason = ExpiryRefusal(tree, std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
    }
    if (reason.empty()) {
        return true;
    }
    for (const std::string& sku : skus) {
        RefuseRelease(ProductKey{sku, type}, reason);
    }
    return false;
}

bool UpdateManager::AcceptRelease(const ProductKey& key, const boost::property_tree::ptree& product,
                                  RollbackState* state) {
    const std::string version = product.get<std::string>("version", "");
    std::string reason = FileDigestRefusal(product);
    if (reason.empty()) {
        reason = RollbackRefusal(state, key, version);
    }
    if (!reason.empty()) {
        RefuseRelease(key, reason);
        return false;
    }
    state->Accept(key.type, key.sku, version);
    return true;
}

}  // namespace Korvane::UpdateManager
