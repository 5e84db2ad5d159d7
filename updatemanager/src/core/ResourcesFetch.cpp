#include "core/ResourcesFetch.h"

#include "BoundedJson.h"
#include "Log.h"
#include "LogText.h"
#include "RedactedUrl.h"
#include "Sha256.h"
#include "core/ReleaseChecks.h"
#include "release/ReleaseDocument.h"
#include "release/ReleaseLayout.h"
#include "release/SignatureVerifier.h"
#include "web/ResponseHeaders.h"

#include <boost/property_tree/json_parser.hpp>

#include <cstdint>
#include <ctime>
#include <optional>

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kWebChannel = "web";

// A text body of at most `limit` bytes; a longer one, by its announced length or as it
// arrives, is stopped.
class CappedTextSink : public TextSink {
public:
    explicit CappedTextSink(std::int64_t limit) : limit_(limit) {}
    Use Open(const Response& head) override { return Use{head.contentLength <= limit_}; }
    bool Write(const char* data, std::size_t size) override {
        TextSink::Write(data, size);
        return static_cast<std::int64_t>(Text().size()) <= limit_;
    }

private:
    std::int64_t limit_;
};

// The signature file at `url`; nothing when it cannot be fetched whole or holds more
// than SignatureVerifier::kMaxSignatureFileSize bytes.
std::optional<std::string> FetchSignatures(Fetcher& fetcher, const ResourcesRequest& request,
                                           const std::string& url) {
    CappedTextSink sink(static_cast<std::int64_t>(SignatureVerifier::kMaxSignatureFileSize));
    const Response answer = fetcher.Fetch(Request{url, request.headers, 0, Limits{}, request.deadline}, sink);
    if (answer.state != RequestState::Complete) {
        return std::nullopt;
    }
    return sink.Text();
}

// Why the document fetched from `url` may not be used: "" when it carries a valid
// signature by a trusted key and has not expired.
std::string AuthenticityRefusal(Fetcher& fetcher, const ResourcesRequest& request, const std::string& url,
                                const JsonDocument& document) {
    const std::optional<std::string> signatures = FetchSignatures(fetcher, request, SignatureUrl(url, document.text));
    if (!signatures || !SignatureVerifier(request.trusted_keys).Verify(document.text, *signatures)) {
        return "no valid signature by a trusted key";
    }
    return ExpiryRefusal(document.tree, std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()));
}

// Logs why a resources request ended without a whole body.
void LogUnfinished(RequestState state) {
    switch (state) {
    case RequestState::Interrupted:
        Log(kWebChannel, LOG_ERROR, "Failed to get resources, connection interrupted.");
        break;
    case RequestState::ConnectionFailed:
        Log(kWebChannel, LOG_ERROR, "Failed to get resources, connection failed.");
        break;
    case RequestState::Failed:
        Log(kWebChannel, LOG_ERROR, "Failed to get resources, response refused.");
        break;
    default:
        Log(kWebChannel, LOG_ERROR, "Failed to get resources. Unknown error.");
        break;
    }
}

// Parses the whole body into the document; false (logged) when it is not JSON.
bool ParseDocument(JsonDocument& document) {
    try {
        ReadJsonText(document.text, document.tree);
        return true;
    } catch (const boost::property_tree::json_parser_error& error) {
        Log(kWebChannel, LOG_ERROR, "Invalid json format Response: ", LogText(error.message()));
    } catch (...) {
        Log(kWebChannel, LOG_ERROR, "Fatal error reading json response.");
    }
    Log(kWebChannel, LOG_DEBUG, "Received:\n", LogText(RedactedUrls(document.text)));
    return false;
}

}  // namespace

JsonDocument FetchJsonDocument(Fetcher& fetcher, Request request) {
    JsonDocument document;
    request.limits.bodyBytes = kResourcesDocumentLimit;
    TextSink sink;
    document.answer = fetcher.Fetch(request, sink);
    if (!document.answer.ok || !document.answer.urlError.empty()) {
        return document;
    }
    if (document.answer.state != RequestState::Complete) {
        LogUnfinished(document.answer.state);
        return document;
    }
    document.text = sink.Text();
    document.parsed = ParseDocument(document);
    if (!document.parsed) {
        document.tree.clear();
    }
    return document;
}

ResourcesAnswer FetchResources(Fetcher& fetcher, const ResourcesRequest& request, const std::string& type,
                               const std::vector<std::string>& skus) {
    ResourcesAnswer answer;
    answer.type = type;
    answer.skus = skus;
    const std::string url = BuildResourcesUrl(request.server, type, skus, request.platform, kLatestSelector);
    answer.address = url;
    JsonDocument document = FetchJsonDocument(fetcher, Request{url, request.headers, 0, Limits{}, request.deadline});
    if (!document.answer.urlError.empty()) {
        answer.error = document.answer.urlError;  // a server address the URI parser rejects
        return answer;
    }
    if (!document.parsed) {
        answer.outcome = document.answer.state == RequestState::ConnectionFailed ? ResourcesAnswer::Outcome::Unreachable
                                                                                 : ResourcesAnswer::Outcome::Invalid;
        if (answer.outcome == ResourcesAnswer::Outcome::Invalid) {
            answer.busy_for = ServerBusyFor(document.answer.status, document.answer.Header("Retry-After"),
                                            std::time(nullptr));
        }
        return answer;
    }
    answer.outcome = ResourcesAnswer::Outcome::Received;
    answer.sha256 = Sha256Hex(document.text);
    if (document.tree.get_child_optional("sequence")) {
        try {
            answer.sequence = document.tree.get<std::uint64_t>("sequence");
        } catch (const boost::property_tree::ptree_error&) {
            // not a number: no sequence
        }
    }
    const bool keyed = !request.trusted_keys.empty();
    if (keyed) {
        answer.refusal = AuthenticityRefusal(fetcher, request, url, document);
    }
    if (answer.refusal.empty()) {
        // No channel is asked for, so a document naming one is refused.
        answer.refusal = BindingRefusal(document.tree, AskedRelease{type, request.platform, skus}, keyed);
    }
    answer.tree = std::move(document.tree);
    return answer;
}

}  // namespace Korvane::UpdateManager
