#pragma once

#include <boost/property_tree/ptree.hpp>

#include <chrono>
#include <map>
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

class WebClient;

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
    // Received: the document.
    boost::property_tree::ptree tree;
    // Received: why the document may not be used (with trusted keys "no valid
    // signature by a trusted key" or its expiry; then, with or without keys, names
    // that differ from what was asked, see BindingRefusal); "" when it may.
    std::string refusal;
};

// Asks the server named by `request` about `skus` of `type` through `client`, within
// the request's deadline: the "latest" document and, with trusted keys, its detached
// signature, whose validity and the document's expiry it checks; then whether the
// document names the type, platform and SKUs asked for. Touches nothing but
// its arguments, so any thread may run it; `client` may be aborted from another.
ResourcesAnswer FetchResources(WebClient& client, const ResourcesRequest& request, const std::string& type,
                               const std::vector<std::string>& skus);

}  // namespace Korvane::UpdateManager
