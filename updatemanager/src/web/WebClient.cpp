/*
 * Runs each request as a temporary Exchange over the one SessionPool, which Abort and ClearAbort
 * reach directly, even while a Fetch runs.
 */
#include "web/WebClient.h"

#include "web/Exchange.h"

namespace Korvane::UpdateManager {

Response WebClient::Fetch(const Request& request, BodySink& sink) { return Exchange(sessions_, request, sink).Run(); }

void WebClient::Abort() { sessions_.Abort(); }

void WebClient::ClearAbort() { sessions_.ClearAbort(); }

std::shared_ptr<Fetcher> NewWebFetcher() { return std::make_shared<WebClient>(); }

}  // namespace Korvane::UpdateManager
