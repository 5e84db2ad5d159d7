#pragma once

#include "core/BackgroundQuery.h"
#include "core/ProductEntry.h"
#include "core/ReleaseAcceptance.h"
#include "core/ResourcesFetch.h"
#include "core/UpdateSettings.h"
#include "model/ProductKey.h"
#include "release/ReleaseChoice.h"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

class RollbackState;

// Makes a fetcher for one resources query (or one run of queries), which uses it alone.
using FetcherSource = std::function<std::shared_ptr<Fetcher>()>;

// SKUs to ask the server about, by product type: one request per type.
using ResourcesGroups = std::map<std::string, std::vector<std::string>>;

// Asking the resources server about products and merging its answers into their
// descriptions: at once, or through a query running on a thread of its own (a
// background refresh) whose answer is applied later. Signed releases are judged by the
// owner's ReleaseAcceptance. Owner's thread only; the background queries touch none of
// the owner's state.
class ResourcesQueries {
public:
    // `settings`, `server`, `user_folder` (where release notes pages go) and `releases`
    // are the owner's, and outlive this object; `fetchers` makes the fetcher of each
    // query.
    ResourcesQueries(const UpdateSettings& settings, const std::string& server, const std::string& user_folder,
                     ReleaseAcceptance& releases, FetcherSource fetchers);

    // Asks the server about `groups`, one type after the other, and merges each answer
    // into `products`; stops at the first unreachable server. A background refresh of
    // any of these products is ended unapplied: this answer is the newer. Nothing is
    // asked when there are no groups or when finishing.
    void Query(const ResourcesGroups& groups, ProductTable& products);
    // Starts a background refresh of `key` asking about `groups`, unless one for the
    // product is already under way (whose answer then serves), there are no groups, or
    // finishing.
    void QueryInBackground(const ProductKey& key, const ResourcesGroups& groups);
    // Whether the answer to a background refresh of `key` is still to be applied.
    bool Refreshing(const ProductKey& key) const { return queries_.count(key) != 0; }
    // How long the server, in its last answer about `key`, asked not to be asked again;
    // nothing unless it answered busy.
    std::optional<std::chrono::seconds> ServerBusyFor(const ProductKey& key) const;
    // Merges the answer of every finished background refresh into `products`, calling
    // `applied` with the product after each (which may start new refreshes).
    void ApplyFinished(ProductTable& products, const std::function<void(const ProductKey&)>& applied);
    // From now on the server is not asked (logged when it would have been).
    void SetFinishing() { finishing_ = true; }

private:
    // Whether the server may be asked about `groups`; logs when finishing forbids it.
    bool MayAskServer(const ResourcesGroups& groups) const;
    ResourcesRequest RequestSettings() const;
    // Merges one answer of the server into the descriptions of its products, logging
    // and refusing as the answer says; `state` holds the versions accepted before
    // (null: no state folder). False when the server was unreachable.
    bool Apply(const ResourcesAnswer& answer, RollbackState* state, ProductTable& products);
    // Whether `answer` may be used at all; logs or refuses its products when not.
    bool Usable(const ResourcesAnswer& answer);
    // The entry a product object of `answer` is about; products.end() (logged) when it
    // names no product asked for.
    ProductTable::iterator AnsweredEntry(const ResourcesAnswer& answer, const boost::property_tree::ptree& product,
                                         ProductTable& products) const;
    // The product object `object` as this install reads it: with the members of the
    // build chosen for it (ChooseRelease: channel, candidate or stable release, by what
    // `description` and `state` say is installed) in place of the stable release's; the
    // choice is logged and noted in `description`. An object that cannot be read comes
    // back as it is.
    boost::property_tree::ptree ChosenRelease(const ProductKey& key, ProductDescription& description,
                                              const boost::property_tree::ptree& object, const ReleaseTimes& times,
                                              const RollbackState* state);

    const UpdateSettings& settings_;
    const std::string& server_;
    const std::string& user_folder_;
    ReleaseAcceptance& releases_;
    FetcherSource fetchers_;
    std::string platform_ = "windows";
    bool finishing_ = false;
    // This install's id, read once a candidate asks for it.
    std::optional<InstallId> install_id_;
    // Products whose last answer was a busy server's, with the wait it asked for.
    std::map<ProductKey, std::chrono::seconds> busy_;
    // Background refreshes whose answers are still to be applied, by product.
    std::map<ProductKey, std::unique_ptr<BackgroundQuery>> queries_;
};

}  // namespace Korvane::UpdateManager
