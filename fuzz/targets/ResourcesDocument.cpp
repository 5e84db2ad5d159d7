// The resources document as the update manager reads it: bounded JSON, then every
// product object through AddResourceServerInfo.
#include "BoundedJson.h"
#include "FuzzSupport.h"
#include "Resources.h"
#include "core/ProductDescription.h"
#include "web/InputLimits.h"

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
    // Release notes pages go to the scratch folder's "temp".
    static const bool placed = [] {
        Resources::Instance().SetResourcesFolder(Fuzzing::Scratch().string());
        return true;
    }();
    (void)placed;
    const auto resources = tree.get_child_optional("resources");
    if (!resources) {
        return 0;
    }
    for (const auto& element : *resources) {
        UpdateManager::ProductDescription description;
        description.key.sku = element.second.get<std::string>("product_sku", "");
        description.key.type = "soft";
        description.AddResourceServerInfo(element.second);
    }
    return 0;
}
