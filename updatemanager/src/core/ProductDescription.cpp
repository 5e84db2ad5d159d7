#include "core/ProductDescription.h"

#include "Log.h"
#include "LogText.h"
#include "Version.h"
#include "core/ReleaseNotesPage.h"
#include "platform/OsVersion.h"

#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/property_tree/exceptions.hpp>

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
        parts.push_back(static_cast<std::uint16_t>(value & 0xFFFF));
    }
    return parts;
}

// Reads how the installer runs into `description`; throws ptree_bad_data for a kind
// that is not known, or silent arguments missing, out of place or unusable.
void ReadInstallerKind(const ptree& object, ProductDescription& description) {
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
        description.silent_arguments.clear();
    } else {
        const std::string problem = arguments ? SilentArgumentsProblem(*arguments) : "they are missing";
        if (!problem.empty()) {
            throw boost::property_tree::ptree_bad_data("unusable silent_arguments: " + problem, name);
        }
        description.silent_arguments = *arguments;
    }
    description.installer_kind = *kind;
}

std::uint16_t PartOr(const std::vector<std::uint16_t>& parts, std::size_t index, std::uint16_t missing) {
    return index < parts.size() ? parts[index] : missing;
}

}  // namespace

bool ProductDescription::AddResourceServerInfo(const ptree& object) {
    try {
        const std::string sku = object.get<std::string>("product_sku");
        const std::string productId = object.get<std::string>("product_id", "");
        if (sku != key.sku && productId != key.sku) {
            return false;
        }
        // Read into a copy and stored in one step: a member missing anywhere leaves
        // this description as it was.
        ProductDescription next(*this);
        if (name.empty()) {
            next.name = object.get<std::string>("name");
        }
        next.permalink = object.get<std::string>("permalink");
        next.latest_version = object.get<std::string>("version");
        next.product_page = object.get<std::string>("links.product_page.href", "");
        next.faq_page = object.get<std::string>("links.faq_page.href", "");
        next.buy_page = object.get<std::string>("links.buy.href", "");
        next.product_resources = object.get<std::string>("links.product_resources.href", "");
        if (next.product_page.empty()) {
            next.product_page = object.get<std::string>("resources_site_link");
        }
        const std::string notes = object.get<std::string>("release_notes_html", "");

        next.platform_min_version = object.get<std::string>("platform_min_version", "");
        next.platform_max_version = object.get<std::string>("platform_max_version", "");
        next.platform_display_version = object.get<std::string>("platform_display_version", "");

        const std::string first64BitOnly = properties.get<std::string>("first_64bit_only", "");
        next.only_64bit = properties.get<bool>("64bit_only", false) ||
                          (!first64BitOnly.empty() && PackVersion(first64BitOnly) <= PackVersion(next.latest_version));
        if (next.only_64bit && next.platform_display_version.find("64") == std::string::npos) {
            next.platform_display_version += " 64 bit";
        }

        next.size = object.get<std::uint64_t>("size", 0);
        next.checksum = object.get<std::string>("checksum", "");
        next.sha256 = object.get<std::string>("sha256", "");
        ReadInstallerKind(object, next);

        next.components.clear();
        if (const auto list = object.get_child_optional("components")) {
            for (const auto& element : *list) {
                const ptree& item = element.second;
                ResourceComponent component;
                component.checksum = item.get<std::string>("checksum");
                component.sha256 = item.get<std::string>("sha256", "");
                component.kind = item.get<std::string>("kind");
                component.hash = item.get<std::string>("hash");
                component.size = item.get<std::uint64_t>("size");
                component.permalink = item.get<std::string>("permalink");
                if (!component.permalink.empty() && !component.checksum.empty() && !component.hash.empty() &&
                    !component.kind.empty() && component.kind != "zvk") {
                    next.components.push_back(component);
                }
            }
        }
        // Written last, once nothing can fail any more.
        next.release_notes_url = notes.empty() ? std::string() : WriteReleaseNotesPage(key.type, key.sku, notes);
        *this = std::move(next);
        return true;
    } catch (const boost::property_tree::ptree_error& error) {
        Log("description", LOG_ERROR, kContext, "Parse error: ", LogText(error.what()));
    }
    return false;
}

bool ProductDescription::IsSupportedPlatform() const {
    if (only_64bit && !Platform::Is64BitOperatingSystem()) {
        return false;
    }
    bool supported = true;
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
        const std::uint16_t servicePack =
            parts->size() > 2 ? static_cast<std::uint16_t>((*parts)[2] + 1) : std::uint16_t{65535};
        supported = supported &&
                    !IsWindowsVersionAtLeast(PartOr(*parts, 0, 65535), PartOr(*parts, 1, 65535), servicePack);
    }
    return supported;
}

}  // namespace Korvane::UpdateManager
