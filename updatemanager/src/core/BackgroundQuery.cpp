/*
 * Runs one fetch on a worker thread, which fills the answer and then raises a flag that the owner
 * polls.
 */
#include "core/BackgroundQuery.h"

#include <utility>

namespace Korvane::UpdateManager {

BackgroundQuery::BackgroundQuery(ResourcesRequest request, const std::string& type,
                                 const std::vector<std::string>& skus, std::shared_ptr<Fetcher> fetcher)
    : fetcher_(std::move(fetcher)),
      thread_([this, request = std::move(request), type, skus] {
          answer_ = FetchResources(*fetcher_, request, type, skus);
          // Stored last: a reader that sees true through Done also sees the complete answer_.
          done_.store(true, std::memory_order_release);
      }) {}

BackgroundQuery::~BackgroundQuery() {
    fetcher_->Abort();
    thread_.join();
}

}  // namespace Korvane::UpdateManager
