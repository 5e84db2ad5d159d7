#pragma once

#include "model/ProductInfo.h"
#include "model/ProductKey.h"
#include "scanner/VersionFinder.h"

#include <boost/filesystem/path.hpp>
#include <boost/property_tree/ptree.hpp>

#include <map>
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// Which products may be installed here and how to find their installed versions,
// loaded from a scanner definition file. Not thread-safe: one thread at a time.
class Scanner {
public:
    // `platform` ("windows") selects the "rules_<platform>" lists and the platform
    // member of string fields; empty skips both.
    explicit Scanner(const std::string& platform);

    // Replaces the content with the definition file at `path`. True when the file was
    // read as JSON, even if entries were rejected (each logged); false when it is
    // missing or unreadable. Throws CException for an entry naming an unknown macro.
    bool LoadDefinition(const boost::filesystem::path& path);

    // The product's facts with its installed version found now ("not_installed" for a
    // product the definition does not list). Never fails.
    ProductInfo SearchProduct(const ProductKey& key);

    // Whether the definition lists the product.
    bool HasProduct(const ProductKey& key) const;

    const std::vector<ProductInfo>& Products() const { return products; }
    const ProductKey& SelfKey() const { return selfKey; }
    const std::string& DefinitionVersion() const { return definitionVersion; }
    // Number of rules of a product (0 when unknown).
    std::size_t RuleCount(const ProductKey& key) const;

private:
    using ptree = boost::property_tree::ptree;

    void ParseEntry(const ptree& entry);
    void AddRule(VersionFinderSet& finders, const ptree& rule, const ProductInfo& info) const;
    std::string ExpandProductPlaceholders(const std::string& text, const ProductInfo& info) const;

    std::string platform;
    std::vector<ProductInfo> products;
    std::map<ProductKey, VersionFinderSet> finderSets;
    ProductKey selfKey;
    std::string definitionVersion;
    std::map<std::string, ptree> macros;
};

}  // namespace Korvane::UpdateManager
