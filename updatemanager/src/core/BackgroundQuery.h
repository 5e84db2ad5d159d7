#pragma once

#include "core/ResourcesFetch.h"

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace Korvane::UpdateManager {

// One resources query (FetchResources) on a thread of its own, so that its owner
// never waits for the server. Done once the answer is in; the destructor ends the
// connection under way and joins the thread. Owned and read by one thread.
class BackgroundQuery {
public:
    // Asks through `fetcher` (the program's web client by default), which the query
    // uses alone while it runs.
    BackgroundQuery(ResourcesRequest request, const std::string& type, const std::vector<std::string>& skus,
                    std::shared_ptr<Fetcher> fetcher = NewWebFetcher());
    ~BackgroundQuery();
    BackgroundQuery(const BackgroundQuery&) = delete;
    BackgroundQuery& operator=(const BackgroundQuery&) = delete;

    bool Done() const { return done_.load(std::memory_order_acquire); }
    // The server's answer; only once Done.
    ResourcesAnswer& Answer() { return answer_; }

private:
    std::shared_ptr<Fetcher> fetcher_;
    ResourcesAnswer answer_;
    std::atomic<bool> done_{false};
    std::thread thread_;
};

}  // namespace Korvane::UpdateManager
