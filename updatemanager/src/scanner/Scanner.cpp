#include "scanner/Scanner.h"

#include "Exception.h"
#include "JsonFile.h"
#include "Log.h"
#include "Utf8Paths.h"
#include "platform/WideText.h"
#include "scanner/Placeholders.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <algorithm>

namespace Korvane::UpdateManager {

namespace {

using boost::property_tree::ptree;
using boost::property_tree::ptree_error;

constexpr const char* kChannel = "update_manager";

// A member of the entry, else of its macro.
template <typename T>
boost::optional<T> Member(const ptree& entry, const ptree& macro, const std::string& name) {
    // With '\0' as separator, a name that holds a dot is one key, not a path. A value that does
    // not convert to T counts as missing, so a product_id of "abc" over a macro's 7 gives 7.
    if (const auto own = entry.get_optional<T>(ptree::path_type(name, '\0'))) {
        return own;
    }
    return macro.get_optional<T>(ptree::path_type(name, '\0'));
}

boost::optional<const ptree&> Child(const ptree& entry, const ptree& macro, const std::string& name) {
    if (const auto own = entry.get_child_optional(ptree::path_type(name, '\0'))) {
        return own;
    }
    return macro.get_child_optional(ptree::path_type(name, '\0'));
}

ProductKey ParseKey(const ptree& entry, const ptree& macro) {
    const boost::optional<long long> productId = Member<long long>(entry, macro, "product_id");
    const boost::optional<std::string> sku = Member<std::string>(entry, macro, "sku");
    // Holds both when the two are given and when neither is. Macro members count too: a sku in the
    // entry and a product_id in its macro are refused.
    if (productId.has_value() == sku.has_value()) {
        throw ptree_error("product requires product_id (int) OR sku (string).");
    }
    return ProductKey{productId ? std::to_string(*productId) : *sku,
                      Member<std::string>(entry, macro, "type").value_or("soft")};
}

// The product with `key` in the sorted list, by bisection; end() when absent.
template <typename Products>
auto FindProduct(Products& products, const ProductKey& key) {
    const auto found = std::lower_bound(products.begin(), products.end(), key,
                                        [](const ProductInfo& info, const ProductKey& k) { return info.key < k; });
    return found != products.end() && found->key == key ? found : products.end();
}

}  // namespace

Scanner::Scanner(const std::string& platform) : platform(platform) {}

bool Scanner::LoadDefinition(const boost::filesystem::path& path) {
    if (!path.empty()) {
        boost::system::error_code error;
        const boost::filesystem::file_type type = boost::filesystem::status(SystemPath(path), error).type();
        if (type == boost::filesystem::file_not_found) {
            Log(kChannel, LOG_WARNING, "Could not find scanner definition file: ", path.string());
            return false;
        }
        if (error) {
            return false;
        }
    }
    products.clear();
    finderSets.clear();
    selfKey = ProductKey{};
    definitionVersion.clear();
    macros.clear();

    ptree tree;
    try {
        ReadJsonFile(path.string(), tree);
    } catch (const boost::property_tree::json_parser_error& error) {
        Log(kChannel, LOG_ERROR, " Caught exception while parsing json file ", path.string(), ": ", error.what());
        return false;
    }

    try {
        definitionVersion = tree.get<std::string>("version", "");
        if (const auto self = tree.get_child_optional("self")) {
            selfKey = ParseKey(*self, ptree());
        }
        if (const auto definedMacros = tree.get_child_optional("macros")) {
            for (const auto& macro : *definedMacros) {
                macros[macro.first] = macro.second;
            }
        }
        for (const auto& entry : tree.get_child("scanner")) {
            try {
                ParseEntry(entry.second);
            } catch (const ptree_error& error) {
                Log(kChannel, LOG_WARNING, "Bad scanner definition for product '",
                    entry.second.get<std::string>("name", ""), "': ", error.what());
            }
        }
    } catch (const ptree_error& error) {
        Log(kChannel, LOG_ERROR, "'scanner' node not found in scanner definition file: ", error.what());
    }

    std::sort(products.begin(), products.end(),
              [](const ProductInfo& a, const ProductInfo& b) { return a.key < b.key; });
    const auto duplicate = std::adjacent_find(products.begin(), products.end(),
                                              [](const ProductInfo& a, const ProductInfo& b) { return a.key == b.key; });
    if (duplicate != products.end()) {
        Log(kChannel, LOG_ERROR, "Duplicate product in scanner file! ", "sku: ", duplicate->key.sku,
            " type: ", duplicate->key.type);
    }
    return true;
}

void Scanner::ParseEntry(const ptree& entry) {
    static const ptree kNoMacro;
    const std::string macroName = entry.get<std::string>("macro", "");
    const ptree* macro = &kNoMacro;
    if (!macroName.empty()) {
        const auto found = macros.find(macroName);
        if (found == macros.end()) {
            const std::string message = "Scanner definition file: Unknown macro " + macroName;
            Log(kChannel, LOG_ERROR, message);
            KORVANE_THROW(message);
        }
        macro = &found->second;
    }

    ProductInfo info(ParseKey(entry, *macro), "", "not_installed", "");
    if (const auto name = entry.get_optional<std::string>("name")) {
        info.name = *name;
    } else {
        // Throws when the macro has no name either, before anything is stored, so a nameless entry
        // adds no product.
        info.name = macro->get<std::string>("name");
    }
    info.get_resources = Member<bool>(entry, *macro, "get_resources").value_or(true);
    // Properties merge member by member: a macro's {a: 1, b: 2} under an entry's {b: 3} gives a 1
    // and b 3. This must come before the texts below, whose placeholders read them.
    info.properties = macro->get_child("properties", ptree());
    if (const auto own = entry.get_child_optional("properties")) {
        for (const auto& member : *own) {
            info.properties.put_child(ptree::path_type(member.first, '.'), member.second);
        }
    }

    std::string texts[3];
    const char* const fields[3] = {"uninstaller", "uninstaller_min_version", "prefs_path"};
    for (int i = 0; i < 3; ++i) {
        const auto node = Child(entry, *macro, fields[i]);
        if (!node || (node->empty() && node->data().empty())) {
            continue;
        }
        const auto platformText = node->get_child_optional(ptree::path_type(platform, '\0'));
        // The node is either a plain text or an object with a text per platform. An object that
        // lacks this platform falls back to its own data, which is empty for a JSON object.
        const std::string text = platformText && !platform.empty() ? platformText->data() : node->data();
        texts[i] = ExpandProductPlaceholders(ExpandFolderPlaceholders(text), info);
    }
    // Splitting an empty text gives one empty string, and "a;;b" gives three parts; after the
    // erase none and two are left.
    boost::split(info.uninstallers, texts[0], boost::is_any_of(";"));
    info.uninstallers.erase(std::remove(info.uninstallers.begin(), info.uninstallers.end(), std::string()),
                            info.uninstallers.end());
    info.uninstaller_min_version = texts[1];
    info.prefs_path = texts[2];
    info.CheckUninstaller();
    products.push_back(info);

    VersionFinderSet& finders = finderSets[info.key];
    // Both lists feed one set, the platform's first. Each is looked up on its own, so an entry's
    // "rules" hides its macro's "rules" but not the macro's platform list.
    const std::vector<std::string> lists = {platform.empty() ? std::string() : "rules_" + platform, "rules"};
    for (const std::string& list : lists) {
        if (list.empty()) {
            continue;
        }
        if (const auto rules = Child(entry, *macro, list)) {
            for (const auto& rule : *rules) {
                AddRule(finders, rule.second, info);
            }
        }
    }
    Log(kChannel, LOG_INFO, finders.Size(), " scan rules to find (", info.key.sku, ",", info.key.type, ")");
}

void Scanner::AddRule(VersionFinderSet& finders, const ptree& rule, const ProductInfo& info) const {
    // front() needs a child to exist. Only the first member of a rule is read: its name is the
    // kind, its value the argument.
    if (rule.empty()) {
        return;
    }
    const std::string& kind = rule.front().first;
    const ptree& value = rule.front().second;
    if (kind == "file" || kind == "json") {
        // Product placeholders go first, so a folder token that comes from a property is still
        // handed to the folder expansion.
        const boost::filesystem::path path(ExpandFolderPlaceholders(ExpandProductPlaceholders(value.data(), info)));
        if (kind == "file") {
            finders.Add(std::make_unique<FileVersionFinder>(path));
        } else {
            finders.Add(std::make_unique<JsonVersionFinder>(path));
        }
    } else if (kind == "regkey") {
        if (value.size() != 2 && value.size() != 3) {
            Log(kChannel, LOG_WARNING, "Missing a string in RegkeyVersionFinder definition in json '", kind, "'");
            return;
        }
        std::vector<std::wstring> strings;
        for (const auto& element : value) {
            strings.push_back(Platform::WideFromUtf8(element.second.data()));
        }
        strings.resize(3);
        finders.Add(std::make_unique<RegKeyVersionFinder>(strings[0], strings[1], strings[2]));
    } else {
        Log(kChannel, LOG_WARNING, "Could not add Unknown Rule '", kind, "'");
    }
}

std::string Scanner::ExpandProductPlaceholders(const std::string& text, const ProductInfo& info) const {
    return ExpandPlaceholders(text, [&info](const std::string& token) -> std::optional<std::string> {
        if (token == "name") {
            return info.name;
        }
        // ParseKey stores a numeric id as text in sku, so both tokens give the same value: 42
        // becomes "42".
        if (token == "sku" || token == "product_id") {
            return info.key.sku;
        }
        if (token == "type") {
            return info.key.type;
        }
        // The fixed tokens were answered above, so a property called "name" or "type" is never
        // reached.
        if (info.properties.count(token) == 1) {
            return info.properties.get_child(ptree::path_type(token, '.')).data();
        }
        return std::nullopt;
    });
}

bool Scanner::HasProduct(const ProductKey& key) const { return FindProduct(products, key) != products.end(); }

std::size_t Scanner::RuleCount(const ProductKey& key) const {
    const auto found = finderSets.find(key);
    return found == finderSets.end() ? 0 : found->second.Size();
}

ProductInfo Scanner::SearchProduct(const ProductKey& key) {
    Log(kChannel, LOG_INFO, "Searching for (", key.sku, ", ", key.type, ")");
    const auto found = FindProduct(products, key);
    if (found == products.end()) {
        return ProductInfo(key, "", "not_installed", "");
    }
    // The stored product keeps the version of the last search; the reset stops it from showing
    // again when no rule sets a new one.
    found->installed_version = "not_installed";
    const auto finders = finderSets.find(key);
    if (finders != finderSets.end()) {
        bool itemExists = false;
        finders->second.Find(found->installed_version, itemExists);
    }
    Log(kChannel, LOG_INFO, "Searching for ", key.sku, ", Found ", found->name, "/", found->installed_version);
    found->CheckUninstaller();
    return *found;
}

}  // namespace Korvane::UpdateManager
