// Asking the resources server and merging its answers into the descriptions, at once
// or from a query running in the background.
#include "core/UpdateManager.h"

#include "Log.h"
#include "LogText.h"
#include "RedactedUrl.h"
#include "StlUtils.h"
#include "core/RollbackState.h"
#include "release/ReleaseDocument.h"

#include <algorithm>
#include <memory>
#include <optional>

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "update_manager";

}  // namespace

bool UpdateManager::RefreshProductInBackground(const ProductKey& key) {
    const std::optional<ProductInfo> info = CurrentFacts(key);
    if (!info) {
        return false;
    }
    const auto groups = StoreProductInfo({*info});
    if (queries.count(key) == 0 && MayAskServer(groups)) {
        queries.emplace(key, std::make_unique<BackgroundQuery>(ResourcesSettings(), key.type,
                                                               std::vector<std::string>{key.sku}));
    }
    const auto found = products.find(key);
    UpdateEntries(found, std::next(found));
    return true;
}

void UpdateManager::ApplyBackgroundQueries() {
    for (auto query = queries.begin(); query != queries.end();) {
        if (!query->second->Done()) {
            ++query;
            continue;
        }
        const ProductKey key = query->first;
        std::optional<RollbackState> state = AcceptedVersions();
        ApplyResources(query->second->Answer(), state ? &*state : nullptr);
        query = queries.erase(query);
        const auto found = products.find(key);
        if (found != products.end()) {
            UpdateEntries(found, std::next(found));
        }
    }
}

bool UpdateManager::MayAskServer(const std::map<std::string, std::vector<std::string>>& groups) const {
    if (groups.empty()) {
        return false;
    }
    if (finishing) {
        Log(kChannel, LOG_INFO, " Finishing: the resources server is not asked");
        return false;
    }
    return true;
}

std::optional<RollbackState> UpdateManager::AcceptedVersions() const {
    if (settings.trusted_keys.empty() || settings.state_folder.empty()) {
        return std::nullopt;
    }
    return RollbackState(settings.state_folder, server);
}

ResourcesRequest UpdateManager::ResourcesSettings() const {
    return ResourcesRequest{server, platform, settings.request_headers, settings.resources_deadline,
                            settings.trusted_keys};
}

void UpdateManager::QueryResources(const std::map<std::string, std::vector<std::string>>& groups) {
    if (!MayAskServer(groups)) {
        return;
    }
    const std::shared_ptr<Fetcher> fetcher = NewWebFetcher();
    const ResourcesRequest request = ResourcesSettings();
    std::optional<RollbackState> state = AcceptedVersions();
    for (const auto& [type, skus] : groups) {
        if (!ApplyResources(FetchResources(*fetcher, request, type, skus), state ? &*state : nullptr)) {
            return;
        }
    }
}

bool UpdateManager::ApplyResources(const ResourcesAnswer& answer, RollbackState* state) {
    const std::string& type = answer.type;
    const std::vector<std::string>& skus = answer.skus;
    for (const std::string& sku : skus) {
        refused.erase(ProductKey{sku, type});
    }
    switch (answer.outcome) {
    case ResourcesAnswer::Outcome::Unreachable:
        if (answer.error.empty()) {
            Log(kChannel, LOG_ERROR, " Could not connect to resources server.");
        } else {
            Log(kChannel, LOG_ERROR, " Could not connect to resources server. (", RedactedUrls(answer.error), ")");
        }
        return false;
    case ResourcesAnswer::Outcome::Invalid:
        Log(kChannel, LOG_ERROR, " Could not get product information for ", stlutils::join(skus.begin(), skus.end()),
            ": invalid response (no response or invalid json format");
        return true;
    case ResourcesAnswer::Outcome::Received:
        break;
    }
    const bool signedReleases = !settings.trusted_keys.empty();
    if (!answer.refusal.empty()) {
        for (const std::string& sku : skus) {
            RefuseRelease(ProductKey{sku, type}, answer.refusal);
        }
        return true;
    }
    const auto resources = answer.tree.get_child_optional("resources");
    if (!resources) {
        return true;
    }
    for (const auto& element : *resources) {
        const ReleaseProductNames names = ReadReleaseProductNames(element.second);
        const std::string sku = names.product_sku.value_or("");
        const std::string& productId = names.product_id;
        if (sku.empty() && productId.empty()) {
            continue;
        }
        auto found = products.find(ProductKey{productId, type});
        if (found == products.end()) {
            found = products.find(ProductKey{sku, type});
        }
        if (found == products.end()) {
            Log(kChannel, LOG_ERROR, "Server gave an unknown sku/product_id: ", "\n[LOG] ## ", "sku", " = ", LogText(sku),
                "\n[LOG] ## ", "product_id", " = ", LogText(productId));
            continue;
        }
        if (std::find(skus.begin(), skus.end(), found->first.sku) == skus.end()) {
            // The document is bound to the SKUs asked for; it says nothing about others.
            Log(kChannel, LOG_ERROR, "Server gave a product that was not asked for: ", "\n[LOG] ## ", "sku", " = ",
                LogText(sku), "\n[LOG] ## ", "product_id", " = ", LogText(productId));
            continue;
        }
        if (signedReleases && !AcceptRelease(found->first, element.second, state)) {
            continue;
        }
        if (!found->second.description.AddResourceServerInfo(element.second, user_folder)) {
            Log(kChannel, LOG_WARNING, " Could not get product information for ", found->first.sku,
                ": invalid description data");
        }
    }
    return true;
}

}  // namespace Korvane::UpdateManager
