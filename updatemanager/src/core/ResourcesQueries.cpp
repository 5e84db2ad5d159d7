#include "core/ResourcesQueries.h"

#include "Log.h"
#include "LogText.h"
#include "RedactedUrl.h"
#include "StlUtils.h"
#include "Version.h"
#include "core/RollbackState.h"
#include "core/StateFiles.h"
#include "release/ReleaseDocument.h"
#include "release/UtcTime.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <utility>

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "update_manager";

// The span of time `document` speaks for.
ReleaseTimes TimesOf(const boost::property_tree::ptree& document) {
    // A missing member goes to ParseUtcTime as an empty text instead of throwing, so documents
    // without these dates can still be read.
    return ReleaseTimes{ParseUtcTime(document.get<std::string>("issued", "")),
                        ParseUtcTime(document.get<std::string>("expires", ""))};
}

const char* TrackName(ReleaseTrack track) {
    switch (track) {
    case ReleaseTrack::Candidate:
        return "candidate";
    case ReleaseTrack::Channel:
        return "channel";
    case ReleaseTrack::Stable:
        break;
    }
    return "stable";
}

void LogUnreachable(const std::string& error) {
    if (error.empty()) {
        Log(kChannel, LOG_ERROR, " Could not connect to resources server.");
    } else {
        Log(kChannel, LOG_ERROR, " Could not connect to resources server. (", RedactedUrls(error), ")");
    }
}

}  // namespace

ResourcesQueries::ResourcesQueries(const UpdateSettings& settings, const std::string& server,
                                   const std::string& user_folder, ReleaseAcceptance& releases,
                                   FetcherSource fetchers)
    : settings_(settings),
      server_(server),
      user_folder_(user_folder),
      releases_(releases),
      fetchers_(std::move(fetchers)) {}

void ResourcesQueries::QueryInBackground(const ProductKey& key, const ResourcesGroups& groups) {
    // A key has at most one query, and a finished one still counts until ApplyFinished removes it.
    // `groups` only decides whether to ask at all; the query itself covers just the key's own SKU.
    if (queries_.count(key) == 0 && MayAskServer(groups)) {
        queries_.emplace(key, std::make_unique<BackgroundQuery>(RequestSettings(), key.type,
                                                                std::vector<std::string>{key.sku}, fetchers_()));
    }
}

void ResourcesQueries::ApplyFinished(ProductTable& products, const std::function<void(const ProductKey&)>& applied) {
    for (auto query = queries_.begin(); query != queries_.end();) {
        if (!query->second->Done()) {
            ++query;
            continue;
        }
        // Copied because erase destroys the map entry that holds it. As the entry is gone before
        // `applied` runs, the callback finds no query left under this key.
        const ProductKey key = query->first;
        // Fetched anew for each finished answer, whereas Query shares one state among all its
        // groups. When there is none, Apply gets a null pointer.
        std::optional<RollbackState> state = releases_.State();
        Apply(query->second->Answer(), state ? &*state : nullptr, products);
        query = queries_.erase(query);
        applied(key);
    }
}

bool ResourcesQueries::MayAskServer(const ResourcesGroups& groups) const {
    if (groups.empty()) {
        return false;
    }
    if (finishing_) {
        Log(kChannel, LOG_INFO, " Finishing: the resources server is not asked");
        return false;
    }
    return true;
}

ResourcesRequest ResourcesQueries::RequestSettings() const {
    return ResourcesRequest{server_, platform_, settings_.request_headers, settings_.resources_deadline,
                            settings_.trusted_keys};
}

void ResourcesQueries::Query(const ResourcesGroups& groups, ProductTable& products) {
    if (!MayAskServer(groups)) {
        return;
    }
    // A background refresh of a product asked about now was sent before this query; its
    // answer, applied when it came, would replace this newer one. It is ended here.
    for (const auto& [type, skus] : groups) {
        for (const std::string& sku : skus) {
            queries_.erase(ProductKey{sku, type});
        }
    }
    const std::shared_ptr<Fetcher> fetcher = fetchers_();
    const ResourcesRequest request = RequestSettings();
    std::optional<RollbackState> state = releases_.State();
    for (const auto& [type, skus] : groups) {
        if (!Apply(FetchResources(*fetcher, request, type, skus), state ? &*state : nullptr, products)) {
            return;
        }
    }
}

std::optional<std::chrono::seconds> ResourcesQueries::ServerBusyFor(const ProductKey& key) const {
    const auto found = busy_.find(key);
    return found == busy_.end() ? std::nullopt : std::optional<std::chrono::seconds>(found->second);
}

bool ResourcesQueries::Apply(const ResourcesAnswer& answer, RollbackState* state, ProductTable& products) {
    // Runs for every outcome, even an unreachable server, so a refusal or waiting time from an
    // earlier answer does not outlive this one. Usable may record a new refusal further down.
    for (const std::string& sku : answer.skus) {
        releases_.ClearRefusal(ProductKey{sku, answer.type});
        if (answer.busy_for) {
            busy_[ProductKey{sku, answer.type}] = *answer.busy_for;
        } else {
            busy_.erase(ProductKey{sku, answer.type});
        }
    }
    // Tested before the outcome because FetchResources sets busy_for only on Invalid answers;
    // Usable would otherwise report a busy server as an invalid response.
    if (answer.busy_for) {
        Log(kChannel, LOG_WARNING, " The resources server is busy: it asks not to be asked again for ",
            answer.busy_for->count(), " s");
        return true;
    }
    if (answer.outcome == ResourcesAnswer::Outcome::Unreachable) {
        LogUnreachable(answer.error);
        return false;
    }
    if (!Usable(answer)) {
        return true;
    }
    const auto resources = answer.tree.get_child_optional("resources");
    if (!resources) {
        return true;
    }
    const bool signedReleases = !settings_.trusted_keys.empty();
    // The document as a whole has to be accepted before any product in it is looked at. Without
    // trusted keys, neither this test nor the one for each product is made.
    if (signedReleases && !releases_.AcceptDocument(answer, state)) {
        return true;
    }
    const ReleaseTimes times = TimesOf(answer.tree);
    for (const auto& element : *resources) {
        // From here on a problem concerns one product only: an unknown entry, a release not
        // accepted or unreadable data is skipped, and the others are still applied.
        const auto found = AnsweredEntry(answer, element.second, products);
        if (found == products.end()) {
            continue;
        }
        const boost::property_tree::ptree chosen =
            ChosenRelease(found->first, found->second.description, element.second, times, state);
        if (signedReleases && !releases_.Accept(found->first, chosen, state)) {
            continue;
        }
        if (!found->second.description.AddResourceServerInfo(chosen, user_folder_)) {
            Log(kChannel, LOG_WARNING, " Could not get product information for ", found->first.sku,
                ": invalid description data");
        }
    }
    return true;
}

boost::property_tree::ptree ResourcesQueries::ChosenRelease(const ProductKey& key, ProductDescription& description,
                                                         const boost::property_tree::ptree& object,
                                                         const ReleaseTimes& times, const RollbackState* state) {
    std::string error;
    // An object that cannot be read is handed on unchanged, and the description's release fields
    // keep their earlier values.
    const std::optional<ReleaseProduct> product = ReadReleaseProduct(object, false, error);
    if (!product) {
        return object;  // the description says why it cannot be read
    }
    // A missing or damaged rollback state counts as no version installed by the updater.
    description.installed_by_updater = state && !state->Damaged() ? state->Accepted(key.type, key.sku) : "";
    ReleaseAsker asker;
    asker.now = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now());
    asker.channel = settings_.channel;
    asker.installed_version = description.installed_version;
    // The higher of the two versions stands for what is installed: with 2.1.0 found and 2.2.0
    // accepted earlier, the choice is made against 2.2.0. On a tie the version found stays.
    if (PackVersion(description.installed_by_updater) > PackVersion(asker.installed_version)) {
        asker.installed_version = description.installed_by_updater;
    }
    // The install id is read only when a candidate rollout is running, then kept for later
    // products. A read that yields nothing is tried again next time.
    if (product->candidate && !product->candidate->rollout.halted) {
        if (!install_id_) {
            install_id_ = ReadInstallId(settings_.state_folder);
        }
        asker.install_id = install_id_;
    }
    const ReleaseChoice choice = ChooseRelease(*product, times, asker);
    description.replaces_revoked = choice.replaces_revoked;
    description.nothing_offered = choice.build == nullptr;
    description.document_read = true;
    description.report = product->report;
    // Empty when nothing is offered, the configured channel's own name for a channel build, else
    // "candidate" or "stable".
    description.track = choice.build == nullptr                  ? std::string()
                        : choice.track == ReleaseTrack::Channel ? asker.channel
                                                                : std::string(TrackName(choice.track));
    const std::string name = key.type + "/" + key.sku;
    // The unchanged object still goes on to the description; nothing_offered, set above, tells
    // that none of its builds is on offer.
    if (choice.build == nullptr) {
        Log(kChannel, LOG_WARNING, " Every release of ", name, " is revoked: none is offered");
        return object;
    }
    Log(kChannel, LOG_INFO, " Release of ", name, ": ", TrackName(choice.track),
        choice.track == ReleaseTrack::Channel ? " " + LogText(asker.channel) : std::string(), " ",
        LogText(choice.build->version));
    if (choice.replaces_revoked) {
        Log(kChannel, LOG_WARNING, " Installed version ", LogText(asker.installed_version), " of ", name,
            " is revoked: ", LogText(choice.build->version), " is offered in its place although it is not newer");
    }
    // The object as served already describes the stable build, so only the other tracks need a
    // rewritten copy.
    if (choice.track == ReleaseTrack::Stable) {
        return object;
    }
    // The answer's tree is const, so the chosen build is put into a copy. Apply can then treat the
    // result like a stable object, whichever track it came from.
    boost::property_tree::ptree chosen = object;
    PutReleaseBuild(chosen, *choice.build);
    return chosen;
}

bool ResourcesQueries::Usable(const ResourcesAnswer& answer) {
    const std::vector<std::string>& skus = answer.skus;
    if (answer.outcome == ResourcesAnswer::Outcome::Invalid) {
        Log(kChannel, LOG_ERROR, " Could not get product information for ", stlutils::join(skus.begin(), skus.end()),
            ": invalid response (no response or invalid json format");
        return false;
    }
    // The refusal concerns the whole document, so it is recorded under every SKU asked for, not
    // just those the document lists.
    if (!answer.refusal.empty()) {
        for (const std::string& sku : skus) {
            releases_.Refuse(ProductKey{sku, answer.type}, answer.refusal);
        }
        return false;
    }
    return true;
}

ProductTable::iterator ResourcesQueries::AnsweredEntry(const ResourcesAnswer& answer,
                                                       const boost::property_tree::ptree& product,
                                                       ProductTable& products) const {
    const ReleaseProductNames names = ReadReleaseProductNames(product);
    const std::string sku = names.product_sku.value_or("");
    // A reference into `names`, which must therefore stay alive until the last use below.
    const std::string& productId = names.product_id;
    if (sku.empty() && productId.empty()) {
        return products.end();
    }
    // The product id is tried as a table key first, then the SKU: an entry with id A1 and SKU B2
    // reaches the row B2 only if the table has no row A1 of this type.
    auto found = products.find(ProductKey{productId, answer.type});
    if (found == products.end()) {
        found = products.find(ProductKey{sku, answer.type});
    }
    if (found == products.end()) {
        Log(kChannel, LOG_ERROR, "Server gave an unknown sku/product_id: ", "\n[LOG] ## ", "sku", " = ", LogText(sku),
            "\n[LOG] ## ", "product_id", " = ", LogText(productId));
        return products.end();
    }
    // Compares the SKU of the row found, not the one the server wrote, since the match may have
    // come through the product id. Without this test, an answer for one product could change
    // another row of the table.
    if (std::find(answer.skus.begin(), answer.skus.end(), found->first.sku) == answer.skus.end()) {
        // The document is bound to the SKUs asked for; it says nothing about others.
        Log(kChannel, LOG_ERROR, "Server gave a product that was not asked for: ", "\n[LOG] ## ", "sku", " = ",
            LogText(sku), "\n[LOG] ## ", "product_id", " = ", LogText(productId));
        return products.end();
    }
    return found;
}

}  // namespace Korvane::UpdateManager
