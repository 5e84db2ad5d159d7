#include "release/ReleaseDocument.h"

#include "BoundedJson.h"
#include "LogText.h"

#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <sstream>
#include <tuple>

namespace Korvane::UpdateManager {

namespace {

using boost::property_tree::ptree;

// Reads how the installer runs into `product`; throws ptree_bad_data for a kind that
// is not known, or silent arguments missing, out of place or unusable.
void ReadInstallerKind(const ptree& object, ReleaseProduct& product) {
    const std::string name = object.get<std::string>("installer_kind", InstallerKindName(InstallerKind::Inno));
    const std::optional<InstallerKind> kind = InstallerKindNamed(name);
    if (!kind) {
        throw boost::property_tree::ptree_bad_data("unknown installer_kind " + LogText(name), name);
    }
    const boost::optional<std::string> arguments = object.get_optional<std::string>("silent_arguments");
    if (*kind != InstallerKind::Custom) {
        if (arguments) {
            throw boost::property_tree::ptree_bad_data(
                std::string("silent_arguments given for installer_kind ") + InstallerKindName(*kind), name);
        }
        product.silent_arguments.clear();
    } else {
        const std::string problem = arguments ? SilentArgumentsProblem(*arguments) : "they are missing";
        if (!problem.empty()) {
            throw boost::property_tree::ptree_bad_data("unusable silent_arguments: " + problem, name);
        }
        product.silent_arguments = *arguments;
    }
    product.installer_kind = *kind;
}

// The members of a product object in the order they have always been read, so that a
// reason names the first member found wanting. Throws ptree_error.
ReleaseProduct ProductOf(const ptree& object, bool nameRequired) {
    ReleaseProduct product;
    product.product_sku = object.get<std::string>("product_sku");
    product.product_id = object.get<std::string>("product_id", "");
    if (nameRequired) {
        product.name = object.get<std::string>("name");
    } else if (const boost::optional<std::string> name = object.get_optional<std::string>("name")) {
        product.name = *name;
    }
    product.permalink = object.get<std::string>("permalink");
    product.version = object.get<std::string>("version");
    product.product_page = object.get<std::string>("links.product_page.href", "");
    product.faq_page = object.get<std::string>("links.faq_page.href", "");
    product.buy_page = object.get<std::string>("links.buy.href", "");
    product.product_resources = object.get<std::string>("links.product_resources.href", "");
    if (product.product_page.empty()) {
        product.product_page = object.get<std::string>("resources_site_link");
    }
    if (const boost::optional<std::string> notes = object.get_optional<std::string>("release_notes_html")) {
        product.release_notes_html = *notes;
    }
    product.platform_min_version = object.get<std::string>("platform_min_version", "");
    product.platform_max_version = object.get<std::string>("platform_max_version", "");
    product.platform_display_version = object.get<std::string>("platform_display_version", "");
    product.size = object.get<std::uint64_t>("size", 0);
    product.checksum = object.get<std::string>("checksum", "");
    product.sha256 = object.get<std::string>("sha256", "");
    ReadInstallerKind(object, product);
    if (const auto list = object.get_child_optional("components")) {
        for (const auto& element : *list) {
            const ptree& item = element.second;
            ReleaseComponent component;
            component.checksum = item.get<std::string>("checksum");
            component.sha256 = item.get<std::string>("sha256", "");
            component.kind = item.get<std::string>("kind");
            component.hash = item.get<std::string>("hash");
            component.size = item.get<std::uint64_t>("size");
            component.permalink = item.get<std::string>("permalink");
            product.components.push_back(component);
        }
    }
    return product;
}

void PutUnlessEmpty(ptree& tree, const std::string& path, const std::string& value) {
    if (!value.empty()) {
        tree.put(path, value);
    }
}

ptree ProductTree(const ReleaseProduct& product) {
    ptree tree;
    tree.put("product_sku", product.product_sku);
    PutUnlessEmpty(tree, "product_id", product.product_id);
    if (product.name) {
        tree.put("name", *product.name);
    }
    tree.put("permalink", product.permalink);
    tree.put("version", product.version);
    tree.put("size", product.size);
    tree.put("checksum", product.checksum);
    tree.put("sha256", product.sha256);
    if (product.installer_kind != InstallerKind::Inno) {
        tree.put("installer_kind", InstallerKindName(product.installer_kind));
    }
    if (product.installer_kind == InstallerKind::Custom) {
        tree.put("silent_arguments", product.silent_arguments);
    }
    if (!product.product_page.empty()) {
        tree.put("links.product_page.href", product.product_page);
    } else {
        tree.put("resources_site_link", "");  // the required member, saying there is no page
    }
    PutUnlessEmpty(tree, "links.faq_page.href", product.faq_page);
    PutUnlessEmpty(tree, "links.buy.href", product.buy_page);
    PutUnlessEmpty(tree, "links.product_resources.href", product.product_resources);
    if (product.release_notes_html) {
        tree.put("release_notes_html", *product.release_notes_html);
    }
    PutUnlessEmpty(tree, "platform_min_version", product.platform_min_version);
    PutUnlessEmpty(tree, "platform_max_version", product.platform_max_version);
    PutUnlessEmpty(tree, "platform_display_version", product.platform_display_version);
    if (!product.components.empty()) {
        ptree components;
        for (const ReleaseComponent& component : product.components) {
            ptree item;
            item.put("kind", component.kind);
            item.put("permalink", component.permalink);
            item.put("size", component.size);
            item.put("checksum", component.checksum);
            item.put("sha256", component.sha256);
            item.put("hash", component.hash);
            components.push_back({"", item});
        }
        tree.add_child("components", components);
    }
    return tree;
}

auto Members(const ReleaseComponent& c) { return std::tie(c.kind, c.permalink, c.size, c.checksum, c.sha256, c.hash); }

auto Members(const ReleaseProduct& p) {
    return std::tie(p.product_sku, p.product_id, p.name, p.permalink, p.version, p.size, p.checksum, p.sha256,
                    p.installer_kind, p.silent_arguments, p.product_page, p.faq_page, p.buy_page, p.product_resources,
                    p.release_notes_html, p.platform_min_version, p.platform_max_version, p.platform_display_version,
                    p.components);
}

auto Members(const ReleaseDocument& d) { return std::tie(d.type, d.platform, d.skus, d.products, d.expires); }

}  // namespace

bool IsReservedComponentKind(const std::string& kind) { return kind == kReservedComponentKind; }

bool ReleaseComponent::operator==(const ReleaseComponent& other) const { return Members(*this) == Members(other); }

bool ReleaseProduct::operator==(const ReleaseProduct& other) const { return Members(*this) == Members(other); }

bool ReleaseDocument::operator==(const ReleaseDocument& other) const { return Members(*this) == Members(other); }

ReleaseProductNames ReadReleaseProductNames(const ptree& object) {
    ReleaseProductNames names;
    if (const boost::optional<std::string> sku = object.get_optional<std::string>("product_sku")) {
        names.product_sku = *sku;
    }
    names.product_id = object.get<std::string>("product_id", "");
    return names;
}

std::optional<ReleaseProduct> ReadReleaseProduct(const ptree& object, bool nameRequired, std::string& error) {
    try {
        return ProductOf(object, nameRequired);
    } catch (const boost::property_tree::ptree_error& failure) {
        error = failure.what();
    }
    return std::nullopt;
}

std::optional<ReleaseDocument> ReadReleaseDocument(const std::string& text, std::string& error) {
    ptree tree;
    try {
        ReadJsonText(text, tree);
    } catch (const boost::property_tree::json_parser_error& failure) {
        error = failure.message();
        return std::nullopt;
    }
    ReleaseDocument document;
    document.type = tree.get<std::string>("type", "");
    document.platform = tree.get<std::string>("platform", "");
    if (const auto skus = tree.get_child_optional("skus")) {
        for (const auto& element : *skus) {
            document.skus.push_back(element.second.data());
        }
    }
    if (const auto products = tree.get_child_optional("resources")) {
        for (const auto& element : *products) {
            std::optional<ReleaseProduct> product = ReadReleaseProduct(element.second, false, error);
            if (!product) {
                return std::nullopt;
            }
            document.products.push_back(std::move(*product));
        }
    }
    document.expires = tree.get<std::string>("expires", "");
    return document;
}

ptree ReleaseDocumentTree(const ReleaseDocument& document) {
    ptree tree;
    tree.put("type", document.type);
    tree.put("platform", document.platform);
    ptree skus;
    for (const std::string& sku : document.skus) {
        skus.push_back({"", ptree(sku)});
    }
    tree.put_child("skus", skus);
    ptree products;
    for (const ReleaseProduct& product : document.products) {
        products.push_back({"", ProductTree(product)});
    }
    tree.add_child("resources", products);
    if (!document.expires.empty()) {
        SetReleaseExpiry(tree, document.expires);
    }
    return tree;
}

std::string ReleaseDocumentText(const ptree& document) {
    std::ostringstream out;
    boost::property_tree::write_json(out, document);
    return out.str();
}

void BindReleaseDocument(ptree& document, const ReleaseTarget& target) {
    document.put("type", target.type);
    document.put("platform", target.platform);
    ptree skus;
    skus.push_back({"", ptree(target.sku)});
    document.put_child("skus", skus);
}

void SetReleaseExpiry(ptree& document, const std::string& utcTime) { document.put("expires", utcTime); }

}  // namespace Korvane::UpdateManager
