#pragma once

#include "web/Fetcher.h"

#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// What a resources query takes from the engine's settings.
struct ResourcesRequest {
    std::string server;
    std::string platform;
    std::map<std::string, std::string> headers;
    std::chrono::milliseconds deadline{0};
    // Ed25519 keys a document must be signed by; empty: documents are taken as they come.
    std::vector<std::string> trusted_keys;
};

// The resources server's answer about the products `skus` of one type.
struct ResourcesAnswer {
    enum class Outcome {
        Unreachable,  // no connection, or no request could be made
        Invalid,      // no usable JSON document came back
        Received
    };

    std::string type;
    std::vector<std::string> skus;
    Outcome outcome = Outcome::Unreachable;
    // Unreachable: the reason when the server address itself was refused, else "".
    std::string error;
    // Invalid: how long the server asked not to be asked again when it answered busy
    // (ServerBusyFor); nothing otherwise.
    std::optional<std::chrono::seconds> busy_for;
    // The URL asked.
    std::string address;
    // Received: the document, the SHA-256 of its bytes (hexadecimal) and its top-level
    // "sequence" (nothing when absent or not a number).
    boost::property_tree::ptree tree;
    std::string sha256;
    std::optional<std::uint64_t> sequence;
    // Received: why the document may not be used (with trusted keys "no valid
    // signature by a trusted key" or its expiry; then, with or without keys, names
    // that differ from what was asked, see BindingRefusal); "" when it may.
    std::string refusal;
};

// Asks the server named by `request` about `skus` of `type` through `fetcher`, within
// the request's deadline: the "latest" document (JSON, at most kResourcesDocumentLimit
// bytes, nesting at most 64 levels; a failure is logged on "web") and, with trusted
// keys, its detached signature, whose validity and the document's expiry it checks;
// then whether the document names the type, platform and SKUs asked for. Touches
// nothing but its arguments, so any thread may run it; `fetcher` may be aborted from
// another.
ResourcesAnswer FetchResources(Fetcher& fetcher, const ResourcesRequest& request, const std::string& type,
                               const std::vector<std::string>& skus);

// A JSON document as fetched.
struct JsonDocument {
    Response answer;
    // The body was read whole and is JSON: `text` holds its exact bytes, `tree` the
    // document.
    bool parsed = false;
    std::string text;
    boost::property_tree::ptree tree;
};

// The JSON document that `request` asks for, its body limited to
// kResourcesDocumentLimit bytes. Not parsed (logged on "web": "Failed to get resources,
// ..." or why it is not JSON) when the request failed, the body broke off or was too
// large, nests deeper than 64 levels or is not JSON. Chunked and length-less bodies are
// read to their end. Any thread.
JsonDocument FetchJsonDocument(Fetcher& fetcher, Request request);

}  // namespace Korvane::UpdateManager
