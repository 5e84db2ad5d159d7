// The resources document as the update manager reads it: bounded JSON, then every
// product object through AddResourceServerInfo; and as the release document reads it,
// whose reading and writing agree.
#include "BoundedJson.h"
#include "FuzzSupport.h"
#include "core/ProductDescription.h"
#include "release/ReleaseDocument.h"

#include <boost/property_tree/json_parser.hpp>

using namespace Korvane;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (static_cast<std::int64_t>(size) > UpdateManager::kResourcesDocumentLimit) {
        return 0;
    }
    boost::property_tree::ptree tree;
    try {
        ReadJsonText(Fuzzing::Text(data, size), tree);
    } catch (const boost::property_tree::json_parser_error&) {
        return 0;
    }
    // A document that reads writes a text that reads as the same document.
    std::string error;
    if (const auto document = UpdateManager::ReadReleaseDocument(Fuzzing::Text(data, size), error)) {
        const std::string text = UpdateManager::ReleaseDocumentText(UpdateManager::ReleaseDocumentTree(*document));
        const auto again = UpdateManager::ReadReleaseDocument(text, error);
        Fuzzing::Check(again && *again == *document, "a written document reads back the same");
    }
    const auto resources = tree.get_child_optional("resources");
    if (!resources) {
        return 0;
    }
    for (const auto& element : *resources) {
        UpdateManager::ProductDescription description;
        description.key.sku = element.second.get<std::string>("product_sku", "");
        description.key.type = "soft";
        // Release notes pages go to the scratch folder's "temp".
        description.AddResourceServerInfo(element.second, Fuzzing::Scratch().string());
    }
    return 0;
}
