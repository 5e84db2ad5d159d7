#pragma once

#include "model/InstallerKind.h"
#include "release/ReleaseLayout.h"

#include <boost/property_tree/ptree.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// Largest resources document (JSON) that is read or published.
constexpr std::int64_t kResourcesDocumentLimit = std::int64_t(4) << 20;

// The resources document: the JSON that describes the latest release of products, as
// the publisher writes it and the engine reads it. Reading has no effect beyond its
// result; any thread may read or write documents.

// The component kind that no release may use: clients skip a component of this kind,
// and the publisher refuses it.
constexpr const char* kReservedComponentKind = "zvk";

// Whether `kind` is the reserved component kind.
bool IsReservedComponentKind(const std::string& kind);

// Another form of a build's installer (or of a component's file), fetched in its place
// when it serves: the file compressed for transport ("compressed": "permalink", "size",
// "sha256"), or a patch that makes the file from the one whose SHA-256 is `base_sha256`
// (an element of "patches", which also holds "base_sha256"). The file's own size and
// SHA-256 still decide what runs. Clients that do not know these members fetch the file
// itself.
struct ReleaseTransportFile {
    std::string permalink;
    std::uint64_t size = 0;
    std::string sha256;       // lowercase hexadecimal
    std::string base_sha256;  // patches only

    bool operator==(const ReleaseTransportFile& other) const;
};

// One separately downloadable part of a product (an element of "components"; every
// member is required but "sha256").
struct ReleaseComponent {
    std::string kind;       // "kind": names the component and its ".info" file
    std::string permalink;  // "permalink": download URL
    std::uint64_t size = 0;  // "size"
    std::string checksum;   // "checksum": MD5 of the file
    std::string sha256;     // "sha256": SHA-256 of the file (hexadecimal); "" when absent
    std::string hash;       // "hash": identity of the content, compared with what is installed
    // "compressed" and "patches", as a build's (only with "sha256"): other ways to the file.
    std::optional<ReleaseTransportFile> compressed;
    std::vector<ReleaseTransportFile> patches;

    bool operator==(const ReleaseComponent& other) const;
};

// The most patches read for one build; those after are left out.
constexpr std::size_t kReleasePatchLimit = 16;

// One build of a product that a release offers: its version and files and how its
// installer runs. The stable release's members stand in the product object itself, as
// clients have always read them; a candidate and each channel carry theirs in an object
// of their own, with the same member names.
struct ReleaseBuild {
    std::string permalink;            // "permalink", required: the installer's download URL
    std::string version;              // "version", required
    std::uint64_t size = 0;           // "size"; 0 when absent or not a number
    std::string checksum;             // "checksum": MD5 of the installer; "" when absent
    std::string sha256;               // "sha256": SHA-256 of the installer; "" when absent
    // "installer_kind" (no member for Inno) and, for Custom only, "silent_arguments".
    InstallerKind installer_kind = InstallerKind::Inno;
    std::string silent_arguments;
    std::optional<std::string> release_notes_html;  // "release_notes_html": an HTML fragment
    std::vector<ReleaseComponent> components;  // "components", in order, none left out
    // "compressed" and "patches": an entry that is not whole (a member missing, a size
    // of 0, a SHA-256 that is not 64 hexadecimal digits) is left out, never the build.
    std::optional<ReleaseTransportFile> compressed;
    std::vector<ReleaseTransportFile> patches;

    bool operator==(const ReleaseBuild& other) const;
};

// One point of a rollout's schedule: from `hours` after the document was issued,
// `basis_points` of the installs (in ten-thousandths) take the candidate.
struct RolloutStep {
    std::uint32_t hours = 0;
    std::uint32_t basis_points = 0;  // at most kRolloutBasisPoints

    bool operator==(const RolloutStep& other) const;
};

// Basis points of every install: the whole fleet.
constexpr std::uint32_t kRolloutBasisPoints = 10000;

// How a candidate reaches the installs ("rollout"): "salt" picks who goes first (a new
// salt, a new order), "schedule" ([[hours, basis points], ...], hours strictly
// increasing) how many at each time, and "halted" stops it.
struct Rollout {
    std::string salt;
    std::vector<RolloutStep> schedule;
    bool halted = false;

    bool operator==(const Rollout& other) const;
};

// The release being rolled out ("candidate"): a build and its rollout.
struct ReleaseCandidate : ReleaseBuild {
    Rollout rollout;  // "rollout", required

    bool operator==(const ReleaseCandidate& other) const;
};

// A named channel's release: a member of "channels", named by its key.
struct ReleaseChannel : ReleaseBuild {
    std::string name;

    bool operator==(const ReleaseChannel& other) const;
};

// Where updaters report how their runs ended ("report"): one GET to "url" (http or
// https, at most kReleaseReportUrlLimit bytes, no spaces or control characters, no user
// information) per run,
// from the installs whose bucket lies below "sample" (basis points; every install when
// absent). A member that is not so is left out, never the product: reports are no part
// of an update.
struct ReleaseReport {
    std::string url;
    std::uint32_t sample = 10000;

    bool operator==(const ReleaseReport& other) const;
};

constexpr std::size_t kReleaseReportUrlLimit = 2048;

// The value of a "report" member, when it is one (see ReleaseReport).
std::optional<ReleaseReport> ReadReleaseReport(const boost::property_tree::ptree& member);

// One product object of "resources": the product, its stable release (the members of
// ReleaseBuild) and what else it offers.
struct ReleaseProduct : ReleaseBuild {
    std::string product_sku;          // "product_sku", required
    std::string product_id;           // "product_id"; "" when absent
    std::optional<std::string> name;  // "name"
    // "links.product_page.href", or "resources_site_link" when that is missing or
    // empty: one of them is required.
    std::string product_page;
    std::string faq_page;           // "links.faq_page.href"
    std::string buy_page;           // "links.buy.href"
    std::string product_resources;  // "links.product_resources.href"
    std::string platform_min_version;      // "platform_min_version"
    std::string platform_max_version;      // "platform_max_version"
    std::string platform_display_version;  // "platform_display_version"
    std::optional<ReleaseCandidate> candidate;  // "candidate"
    std::vector<ReleaseChannel> channels;       // "channels", names unique, in order
    std::vector<std::string> revoked;           // "revoked": versions never to be offered
    std::optional<ReleaseReport> report;        // "report"

    bool operator==(const ReleaseProduct& other) const;
};

// A whole document. "type", "platform" and "skus" bind it to the request it answers;
// "issued" and "expires" (RFC 3339 UTC times) bound the time it speaks for, and
// "sequence" orders it after every document published before at its address.
struct ReleaseDocument {
    std::string type;               // "" when absent
    std::string platform;           // "" when absent
    std::vector<std::string> skus;  // none when absent
    std::vector<ReleaseProduct> products;  // "resources"
    std::string expires;            // "" when absent
    std::string issued = {};        // "" when absent
    std::optional<std::uint64_t> sequence = {};

    bool operator==(const ReleaseDocument& other) const;
};

// Who a product object describes, read without any requirement: "product_sku" (nothing
// when absent) and "product_id" ("" when absent).
struct ReleaseProductNames {
    std::optional<std::string> product_sku;
    std::string product_id;
};
ReleaseProductNames ReadReleaseProductNames(const boost::property_tree::ptree& object);

// The product object `object` read. `nameRequired`: whether a missing "name" makes the
// object unusable. Nothing when a required member is missing or does not convert,
// "installer_kind" names no known kind, "silent_arguments" is missing for a Custom
// kind, given for another or unusable (SilentArgumentsProblem), or a candidate, its
// rollout, a channel or "revoked" is not as described above; `error` then holds the
// reason for the first member found wanting, as the property tree reader words it (for
// example "No such node (permalink)").
std::optional<ReleaseProduct> ReadReleaseProduct(const boost::property_tree::ptree& object, bool nameRequired,
                                                 std::string& error);

// The document in `text`, its JSON bounded as ReadJsonText bounds it (the caller bounds
// the size, as it reads the text). Nothing, with the reason in `error`, when the text
// is not such JSON or a product object cannot be read (ReadReleaseProduct, no name
// required).
std::optional<ReleaseDocument> ReadReleaseDocument(const std::string& text, std::string& error);

// The document as the publisher writes it: "type", "platform", "skus", "issued" and
// "sequence" when set, "resources" (each product's members in the order of
// ReleaseProduct, those that are empty and optional left out; "installer_kind" for
// another kind than Inno, "silent_arguments" for Custom, an empty "resources_site_link"
// in place of an empty product page, "hash" last in each component; then "candidate",
// "channels", "revoked" and "report" when there are any) and "expires" when set. ReadReleaseDocument reads its text back as
// `document`.
boost::property_tree::ptree ReleaseDocumentTree(const ReleaseDocument& document);

// The text of `document` as published (and signed): the JSON writer's indented form.
// Throws boost::property_tree::json_parser_error when it cannot be written.
std::string ReleaseDocumentText(const boost::property_tree::ptree& document);

// Writes the members that bind `document` to `target` at its top level: "type",
// "platform" and "skus" (an array of the one SKU). Clients refuse a document whose
// names differ from what they asked for, so a signed document cannot be served for
// another product.
void BindReleaseDocument(boost::property_tree::ptree& document, const ReleaseTarget& target);

// Sets the top-level "expires" of `document` to `utcTime` ("YYYY-MM-DDTHH:MM:SSZ").
void SetReleaseExpiry(boost::property_tree::ptree& document, const std::string& utcTime);

// The members of `build` written into `object` as a product object holds them (see
// ReleaseDocumentTree), after those of another build are removed: what a client reads
// as the product's release once it has chosen `build`. The members "candidate",
// "channels" and "revoked" go too.
void PutReleaseBuild(boost::property_tree::ptree& object, const ReleaseBuild& build);

}  // namespace Korvane::UpdateManager
