/*
 * Fills a product's description from one object of a resources response and answers questions from
 * the result: which version the latest must beat, whether it can run on this system, and which
 * component a URL belongs to. AddResourceServerInfo checks and parses the object, works on a copy
 * and replaces the description at the end, so a refused object leaves the earlier values standing.
 * The other methods change nothing and read the stored fields, so their answers follow the last
 * object accepted. The revocation flags that steer ComparedVersion are not set here and survive
 * each refill.
 */
#include "core/ProductDescription.h"

#include "Log.h"
#include "LogText.h"
#include "Version.h"
#include "core/ReleaseNotesPage.h"
#include "platform/OsVersion.h"
#include "release/ReleaseDocument.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>

#include <cerrno>
#include <cstdlib>
#include <limits>
#include <optional>
#include <utility>

namespace Korvane::UpdateManager {

namespace {

using boost::property_tree::ptree;

constexpr const char* kContext = "Korvane::UpdateManager::ProductDescription::AddResourceServerInfo";

// The dot-separated parts of a platform limit as numbers kept to their low 16 bits;
// nothing when a part is not an unsigned decimal that fits 32 bits.
std::optional<std::vector<std::uint16_t>> LimitParts(const std::string& limit) {
    std::vector<std::string> texts;
    boost::split(texts, limit, boost::is_any_of("."));
    std::vector<std::uint16_t> parts;
    // Only the first three parts are read, so a fourth is neither checked nor kept: "6.1.1.x"
    // gives 6, 1, 1. An empty part, as in "6..1", is refused.
    for (std::size_t i = 0; i < texts.size() && i < 3; ++i) {
        const std::string& text = texts[i];
        if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos) {
            return std::nullopt;
        }
        errno = 0;
        const unsigned long long value = std::strtoull(text.c_str(), nullptr, 10);
        if (errno == ERANGE || value > std::numeric_limits<std::uint32_t>::max()) {
            return std::nullopt;
        }
        // Larger values wrap instead of being refused: 65537 becomes 1.
        parts.push_back(static_cast<std::uint16_t>(value & 0xFFFF));
    }
    return parts;
}

std::uint16_t PartOr(const std::vector<std::uint16_t>& parts, std::size_t index, std::uint16_t missing) {
    return index < parts.size() ? parts[index] : missing;
}

// The components of a release that can be installed: address, checksum, hash and a
// kind of their own all given.
std::vector<ResourceComponent> UsableComponents(const std::vector<ReleaseComponent>& listed) {
    std::vector<ResourceComponent> components;
    for (const ReleaseComponent& item : listed) {
        // A missing SHA-256 does not rule a component out; it is copied below as it is.
        if (!item.permalink.empty() && !item.checksum.empty() && !item.hash.empty() && !item.kind.empty() &&
            !IsReservedComponentKind(item.kind)) {
            components.push_back(ResourceComponent{item.permalink, item.checksum, item.sha256, item.hash, item.kind,
                                                   item.size, item.compressed, item.patches});
        }
    }
    return components;
}

}  // namespace

bool ProductDescription::AddResourceServerInfo(const ptree& object, const std::string& notesFolder) {
    const ReleaseProductNames names = ReadReleaseProductNames(object);
    // An object is refused only when it gives a SKU and neither that SKU nor its product id equals
    // this key. One without a SKU is accepted.
    if (names.product_sku && *names.product_sku != key.sku && names.product_id != key.sku) {
        return false;
    }
    std::string error;
    const std::optional<ReleaseProduct> product = ReadReleaseProduct(object, name.empty(), error);
    if (!product) {
        Log("description", LOG_ERROR, kContext, "Parse error: ", LogText(error));
        return false;
    }
    // Filled in a copy and stored in one step.
    ProductDescription next(*this);
    if (name.empty()) {
        next.name = product->name.value_or("");
    }
    next.permalink = product->permalink;
    next.latest_version = product->version;
    next.product_page = product->product_page;
    next.faq_page = product->faq_page;
    next.buy_page = product->buy_page;
    next.product_resources = product->product_resources;
    next.platform_min_version = product->platform_min_version;
    next.platform_max_version = product->platform_max_version;
    next.platform_display_version = product->platform_display_version;

    const std::string first64BitOnly = properties.get<std::string>("first_64bit_only", "");
    // Either the product is marked as 64-bit only, or the latest version has reached the first one
    // that is: with "20.0" as the first, 21.1 counts and 19.5 does not.
    next.only_64bit = properties.get<bool>("64bit_only", false) ||
                      (!first64BitOnly.empty() && PackVersion(first64BitOnly) <= PackVersion(next.latest_version));
    // The text was just taken from the release, so repeated calls do not pile up suffixes, and one
    // that already contains "64" is left alone.
    if (next.only_64bit && next.platform_display_version.find("64") == std::string::npos) {
        next.platform_display_version += " 64 bit";
    }

    next.size = product->size;
    next.checksum = product->checksum;
    next.sha256 = product->sha256;
    next.installer_kind = product->installer_kind;
    next.silent_arguments = product->silent_arguments;
    next.components = UsableComponents(product->components);
    next.compressed = product->compressed;
    next.patches = product->patches;
    // The page is written once the product has been read whole.
    const std::string notes = product->release_notes_html.value_or("");
    next.release_notes_url =
        notes.empty() ? std::string() : WriteReleaseNotesPage(notesFolder, key.type, key.sku, notes);
    *this = std::move(next);
    return true;
}

const ResourceComponent* ProductDescription::ComponentAt(const std::string& permalink) const {
    // The pointer leads into `components`, so it must not be kept across AddResourceServerInfo,
    // which replaces that list. With duplicate URLs the first one is found.
    const auto found = std::find_if(components.begin(), components.end(),
                                    [&permalink](const ResourceComponent& r) { return r.permalink == permalink; });
    return found != components.end() ? &*found : nullptr;
}

std::string ProductDescription::ComparedVersion() const {
    // Checked before the revoked case, so when both flags are set the latest version is compared
    // with itself and is not newer.
    if (nothing_offered) {
        return latest_version;
    }
    if (replaces_revoked) {
        return std::string();
    }
    return PackVersion(installed_by_updater) > PackVersion(installed_version) ? installed_by_updater
                                                                               : installed_version;
}

bool ProductDescription::IsSupportedPlatform() const {
    if (only_64bit && !Platform::Is64BitOperatingSystem()) {
        return false;
    }
    bool supported = true;
    // Parts missing from the lower limit count as 0, so "10" means 10.0 with no service pack. A
    // limit that cannot be read makes the platform unsupported.
    if (!platform_min_version.empty()) {
        const auto parts = LimitParts(platform_min_version);
        if (!parts) {
            return false;
        }
        supported = IsWindowsVersionAtLeast(PartOr(*parts, 0, 0), PartOr(*parts, 1, 0), PartOr(*parts, 2, 0));
    }
    if (!platform_max_version.empty()) {
        const auto parts = LimitParts(platform_max_version);
        if (!parts) {
            return false;
        }
        // The upper limit is tested as "not at least the next service pack": "6.1.1" asks for 6.1
        // service pack 2, so service pack 1 still passes. Missing parts count as 65535, so "6"
        // lets 6.3 through and stops 10.0.
        const std::uint16_t servicePack =
            parts->size() > 2 ? static_cast<std::uint16_t>((*parts)[2] + 1) : std::uint16_t{65535};
        supported = supported &&
                    !IsWindowsVersionAtLeast(PartOr(*parts, 0, 65535), PartOr(*parts, 1, 65535), servicePack);
    }
    return supported;
}

}  // namespace Korvane::UpdateManager
