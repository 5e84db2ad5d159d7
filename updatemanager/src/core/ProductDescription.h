#pragma once

#include "core/ResourceComponent.h"
#include "model/InstallerKind.h"
#include "model/ProductInfo.h"
#include "release/ReleaseDocument.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// A product's local facts joined with what the resources server says about its
// latest version.
struct ProductDescription : ProductInfo {
    // Copies one product object of a resources response, read as the release document
    // reads it (ReadReleaseProduct; "name" is required only while this description has
    // none), into this description. False, changing nothing, when the object names
    // another product; false with a "Parse error: " line on "description", changing
    // nothing either, when the object cannot be read. Components without a permalink,
    // checksum, hash or kind, or of the reserved kind, are left out. A non-empty
    // "release_notes_html" is then written as a page into `notesFolder` (see
    // WriteReleaseNotesPage) and its file:// URL stored.
    bool AddResourceServerInfo(const boost::property_tree::ptree& object, const std::string& notesFolder);

    // True when the latest version can run here: 64-bit only needs a 64-bit system;
    // the platform limits are inclusive down to the service pack.
    bool IsSupportedPlatform() const;

    // The version the latest one must be newer than to be installed: the installed
    // version, or the one this updater installed when that is higher; "" when the
    // installed version is revoked and the latest is offered in its place; the latest
    // itself when nothing is offered.
    std::string ComparedVersion() const;

    // The component listed with the download URL `permalink`; null when none is.
    const ResourceComponent* ComponentAt(const std::string& permalink) const;

    std::string latest_version;
    std::string permalink;
    std::string product_page;
    std::string release_notes_url;
    std::string platform_min_version;
    std::string platform_max_version;
    std::string platform_display_version;
    bool only_64bit = false;
    std::string product_resources;
    std::string faq_page;
    std::uint64_t size = 0;
    std::string checksum;
    std::string sha256;  // SHA-256 of the installer as hexadecimal text; empty when unknown
    std::string buy_page;
    InstallerKind installer_kind = InstallerKind::Inno;  // "installer_kind"; Inno when absent
    std::string silent_arguments;  // a Custom installer's arguments for a silent run
    std::vector<ResourceComponent> components;
    // Other ways to the installer: compressed for transport, and patches from earlier
    // installers (InstallerRoute).
    std::optional<ReleaseTransportFile> compressed;
    std::vector<ReleaseTransportFile> patches;
    // What the client chose from the server's offer: the version this updater last
    // installed ("" when none is known), whether the latest replaces a revoked installed
    // version, and whether every release offered is revoked.
    std::string installed_by_updater;
    bool replaces_revoked = false;
    bool nothing_offered = false;
    // What the last document accepted for the product said (document_read: there was
    // one): which release it offered this install ("stable", "candidate" or the
    // channel's name; "" when none), and where runs report how they ended.
    bool document_read = false;
    std::string track;
    std::optional<ReleaseReport> report;
};

}  // namespace Korvane::UpdateManager
