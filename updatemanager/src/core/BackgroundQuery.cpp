#include "core/BackgroundQuery.h"

#include "web/WebClient.h"

#include <utility>

namespace Korvane::UpdateManager {

BackgroundQuery::BackgroundQuery(ResourcesRequest request, const std::string& type,
                                 const std::vector<std::string>& skus)
    : client_(std::make_unique<WebClient>()),
      thread_([this, request = std::move(request), type, skus] {
          answer_ = FetchResources(*client_, request, type, skus);
          done_.store(true, std::memory_order_release);
      }) {}

BackgroundQuery::~BackgroundQuery() {
    client_->Abort();
    thread_.join();
}

}  // namespace Korvane::UpdateManager
