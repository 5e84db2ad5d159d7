#include "core/ResourcesFetch.h"

#include "core/ReleaseChecks.h"
#include "release/ReleaseLayout.h"
#include "release/SignatureVerifier.h"
#include "web/WebClient.h"

#include <cstdint>
#include <ctime>
#include <optional>
#include <sstream>

namespace Korvane::UpdateManager {

namespace {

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

// Why the document fetched from `url` may not be used: "" when it carries a valid
// signature by a trusted key and has not expired.
std::string AuthenticityRefusal(WebClient& client, const ResourcesRequest& request, const std::string& url,
                                const std::string& document, const boost::property_tree::ptree& tree) {
    const std::optional<std::string> signatures =
        FetchSignatures(client, SignatureUrl(url, document), request.headers);
    if (!signatures || !SignatureVerifier(request.trusted_keys).Verify(document, *signatures)) {
        return "no valid signature by a trusted key";
    }
    return ExpiryRefusal(tree, std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
}

}  // namespace

ResourcesAnswer FetchResources(WebClient& client, const ResourcesRequest& request, const std::string& type,
                               const std::vector<std::string>& skus) {
    ResourcesAnswer answer;
    answer.type = type;
    answer.skus = skus;
    client.SetDeadline(Poco::Timespan(std::chrono::microseconds(request.deadline).count()));
    const std::string url = BuildResourcesUrl(request.server, type, skus, request.platform, "latest");
    std::string document;
    bool fetched = false;
    try {
        fetched = client.GetJson(url, answer.tree, request.headers, &document);
    } catch (const std::exception& error) {
        answer.error = error.what();  // a server address the URI parser rejects
        return answer;
    }
    if (!fetched) {
        answer.outcome = client.state() == RequestState::ConnectionFailed ? ResourcesAnswer::Outcome::Unreachable
                                                                          : ResourcesAnswer::Outcome::Invalid;
        return answer;
    }
    answer.outcome = ResourcesAnswer::Outcome::Received;
    const bool keyed = !request.trusted_keys.empty();
    if (keyed) {
        answer.refusal = AuthenticityRefusal(client, request, url, document, answer.tree);
    }
    if (answer.refusal.empty()) {
        // No channel is asked for, so a document naming one is refused.
        answer.refusal = BindingRefusal(answer.tree, AskedRelease{type, request.platform, skus}, keyed);
    }
    return answer;
}

}  // namespace Korvane::UpdateManager
