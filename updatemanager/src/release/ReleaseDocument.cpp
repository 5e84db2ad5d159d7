/*
 * Turns release JSON into ReleaseDocument values and back through Boost property trees. Reading
 * descends from the document to each product, its files and its offers; the helpers throw
 * ptree_error, which the public readers turn into an error text and an empty result. Transport
 * files and the report are the lenient part: a malformed one is dropped and the product still
 * reads. Writing mirrors the reading and leaves out many members that hold their default, so the
 * two sides must change together. Equality compares tuples of members, so a new field must be
 * added there too.
 */
#include "release/ReleaseDocument.h"

#include "BoundedJson.h"
#include "LogText.h"
#include "release/UtcTime.h"

#include <boost/property_tree/exceptions.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <tuple>

namespace Korvane::UpdateManager {

namespace {

using boost::property_tree::ptree;

using boost::property_tree::ptree_bad_data;

// Reads how the installer runs into `product`; throws ptree_bad_data for a kind that
// is not known, or silent arguments missing, out of place or unusable.
void ReadInstallerKind(const ptree& object, ReleaseBuild& product) {
    // A missing kind means Inno, which is why PutBuildFiles writes no kind for Inno.
    const std::string name = object.get<std::string>("installer_kind", InstallerKindName(InstallerKind::Inno));
    const std::optional<InstallerKind> kind = InstallerKindNamed(name);
    if (!kind) {
        throw ptree_bad_data("unknown installer_kind " + LogText(name), name);
    }
    const boost::optional<std::string> arguments = object.get_optional<std::string>("silent_arguments");
    if (*kind != InstallerKind::Custom) {
        // Arguments beside a built-in kind are an error rather than ignored, even when they are
        // empty.
        if (arguments) {
            throw ptree_bad_data(
                std::string("silent_arguments given for installer_kind ") + InstallerKindName(*kind), name);
        }
        product.silent_arguments.clear();
    } else {
        // An empty problem text means that the arguments can be used. Missing arguments get a
        // problem text of their own, so the dereference below is reached only when they are
        // present.
        const std::string problem = arguments ? SilentArgumentsProblem(*arguments) : "they are missing";
        if (!problem.empty()) {
            throw ptree_bad_data("unusable silent_arguments: " + problem, name);
        }
        product.silent_arguments = *arguments;
    }
    product.installer_kind = *kind;
}

bool IsSha256Text(const std::string& text) {
    // Takes both letter cases; TransportFileOf lowers them once the digest has passed.
    return text.size() == 64 && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
           });
}

// A transport file read from `item`; nothing when it is not whole (see ReleaseBuild).
std::optional<ReleaseTransportFile> TransportFileOf(const ptree& item, bool patch) {
    ReleaseTransportFile file;
    file.permalink = item.get<std::string>("permalink", "");
    // A size that is missing or not a number becomes 0, which the test below refuses like a
    // written 0.
    file.size = item.get_optional<std::uint64_t>("size").value_or(0);
    file.sha256 = item.get<std::string>("sha256", "");
    if (patch) {
        file.base_sha256 = item.get<std::string>("base_sha256", "");
    }
    if (file.permalink.empty() || file.size == 0 || !IsSha256Text(file.sha256) ||
        (patch && !IsSha256Text(file.base_sha256))) {
        return std::nullopt;
    }
    // Lower case makes the same digest compare equal however it was written. Without a patch
    // base_sha256 is empty, and the loop leaves it so.
    for (std::string* digest : {&file.sha256, &file.base_sha256}) {
        std::transform(digest->begin(), digest->end(), digest->begin(),
                       [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    }
    return file;
}

// "compressed" and "patches" of a build's or a component's `object`, whole entries
// only; never throws for them.
void ReadTransportFiles(const ptree& object, std::optional<ReleaseTransportFile>& compressed,
                        std::vector<ReleaseTransportFile>& patches) {
    if (const auto member = object.get_child_optional("compressed")) {
        compressed = TransportFileOf(*member, false);
    }
    if (const auto list = object.get_child_optional("patches")) {
        for (const auto& [key, item] : *list) {
            // The limit counts the patches kept, not the entries seen, so a malformed entry takes
            // no place. Patches after the limit are ignored without an error.
            if (patches.size() == kReleasePatchLimit) {
                break;
            }
            // Elements of a JSON array have an empty key in a property tree. An entry with a name
            // means that the list was written as an object, and it is skipped.
            if (key.empty()) {
                if (std::optional<ReleaseTransportFile> patch = TransportFileOf(item, true)) {
                    patches.push_back(std::move(*patch));
                }
            }
        }
    }
}

// The members of a build that follow its release notes, in the order they have
// always been read. Throws ptree_error.
void ReadBuildFiles(const ptree& object, ReleaseBuild& build) {
    // With a default value, get returns the default for a value it cannot convert as well as for a
    // missing one, so a malformed size reads as 0 here. A component's size below uses the form
    // without a default, which throws in both cases.
    build.size = object.get<std::uint64_t>("size", 0);
    build.checksum = object.get<std::string>("checksum", "");
    build.sha256 = object.get<std::string>("sha256", "");
    ReadInstallerKind(object, build);
    if (const auto list = object.get_child_optional("components")) {
        for (const auto& element : *list) {
            const ptree& item = element.second;
            ReleaseComponent component;
            // The digest in sha256 is the one member a component may lack; a missing checksum,
            // kind, hash, size or permalink refuses the whole build.
            component.checksum = item.get<std::string>("checksum");
            component.sha256 = item.get<std::string>("sha256", "");
            component.kind = item.get<std::string>("kind");
            component.hash = item.get<std::string>("hash");
            component.size = item.get<std::uint64_t>("size");
            component.permalink = item.get<std::string>("permalink");
            // A component without a SHA-256 of its own gets no compressed form and no patches,
            // even when the document lists whole ones.
            if (!component.sha256.empty()) {
                ReadTransportFiles(item, component.compressed, component.patches);
            }
            build.components.push_back(component);
        }
    }
    ReadTransportFiles(object, build.compressed, build.patches);
}

// A build in an object of its own (a candidate's or a channel's). Throws ptree_error.
void ReadBuild(const ptree& object, ReleaseBuild& build) {
    // Candidates and channels must name their own permalink and version; nothing is taken over
    // from the stable release around them.
    build.permalink = object.get<std::string>("permalink");
    build.version = object.get<std::string>("version");
    // Absent notes and empty notes stay apart: the optional is set only when the member exists,
    // and PutNotes writes it back by the same rule.
    if (const boost::optional<std::string> notes = object.get_optional<std::string>("release_notes_html")) {
        build.release_notes_html = *notes;
    }
    ReadBuildFiles(object, build);
}

// The texts of the list `list`; throws ptree_bad_data, naming `what`, when it is not a
// list of texts.
std::vector<std::string> TextsOf(const ptree& list, const std::string& what) {
    std::vector<std::string> texts;
    for (const auto& [key, item] : list) {
        // An element must have no key, or the list was an object, and no children, or the element
        // is itself a list or an object.
        if (!key.empty() || !item.empty()) {
            throw ptree_bad_data(what + " is not a list of texts", what);
        }
        texts.push_back(item.data());
    }
    // A plain value has data but no children, so the loop above sees nothing. Without this test
    // "revoked": "1.2" would pass as an empty list and revoke nothing.
    if (texts.empty() && !list.data().empty()) {
        throw ptree_bad_data(what + " is not a list of texts", what);
    }
    return texts;
}

Rollout RolloutOf(const ptree& object) {
    Rollout rollout;
    // The salt is required because RolloutBucket hashes it with the install id, and it decides
    // which installs come first.
    rollout.salt = object.get<std::string>("salt");
    if (rollout.salt.empty()) {
        throw ptree_bad_data("the rollout has no salt", "salt");
    }
    // A missing "halted" means false, but one that is present and not a boolean throws, so a
    // garbled halt is not taken for a running rollout.
    rollout.halted = object.get_child_optional("halted") && object.get<bool>("halted");
    for (const auto& [key, point] : object.get_child("schedule")) {
        // A step such as [24, 500] arrives as the texts "24" and "500", since property trees keep
        // numbers as text.
        const std::vector<std::string> pair = TextsOf(point, "a rollout step");
        if (!key.empty() || pair.size() != 2) {
            throw ptree_bad_data("a rollout step is not [hours, basis points]", key);
        }
        RolloutStep step;
        // Wrapping the text in a tree borrows Boost's conversion, which throws ptree_bad_data when
        // the whole text is not a number.
        step.hours = ptree(pair[0]).get_value<std::uint32_t>();
        step.basis_points = ptree(pair[1]).get_value<std::uint32_t>();
        if (step.basis_points > kRolloutBasisPoints) {
            throw ptree_bad_data("a rollout step exceeds 10000 basis points", pair[1]);
        }
        // Hours must rise strictly, since RolloutShare divides by the difference between
        // neighbouring steps: 24 followed by 24 is refused. The shares themselves may stay level
        // or fall.
        if (!rollout.schedule.empty() && step.hours <= rollout.schedule.back().hours) {
            throw ptree_bad_data("the rollout's hours do not increase", pair[0]);
        }
        rollout.schedule.push_back(step);
    }
    // A missing schedule has already thrown in get_child; this catches one that is there but has
    // no steps.
    if (rollout.schedule.empty()) {
        throw ptree_bad_data("the rollout has no schedule", "schedule");
    }
    return rollout;
}

// The product's "report", when it is one.
std::optional<ReleaseReport> ReportOf(const ptree& object) {
    // A report that cannot be used reads as no report, so it never costs the product its update.
    const auto member = object.get_child_optional("report");
    return member ? ReadReleaseReport(*member) : std::nullopt;
}

// What a product offers besides its stable release. Throws ptree_error.
void ReadOffers(const ptree& object, ReleaseProduct& product) {
    if (const auto candidate = object.get_child_optional("candidate")) {
        ReleaseCandidate read;
        ReadBuild(*candidate, read);
        // A candidate without a rollout is refused, because get_child throws when the member is
        // missing.
        read.rollout = RolloutOf(candidate->get_child("rollout"));
        product.candidate = std::move(read);
    }
    if (const auto channels = object.get_child_optional("channels")) {
        for (const auto& [name, release] : *channels) {
            // A property tree keeps repeated keys, so a name given twice would otherwise make a
            // second channel that ChooseRelease never reaches. The capture renames the structured
            // binding because C++17 lambdas cannot capture one directly.
            const bool named = std::any_of(product.channels.begin(), product.channels.end(),
                                           [&name = name](const ReleaseChannel& other) { return other.name == name; });
            // The test for an empty name also refuses channels written as an array, whose elements
            // have no keys.
            if (name.empty() || named) {
                throw ptree_bad_data("a channel has no name of its own", name);
            }
            ReleaseChannel channel;
            ReadBuild(release, channel);
            channel.name = name;
            product.channels.push_back(std::move(channel));
        }
        // Catches a plain value in place of the object, which the loop would pass over in silence.
        if (product.channels.empty() && !channels->data().empty()) {
            throw ptree_bad_data("channels are not an object", "channels");
        }
    }
    if (const auto revoked = object.get_child_optional("revoked")) {
        product.revoked = TextsOf(*revoked, "revoked");
    }
    product.report = ReportOf(object);
}

// The members of a product object in the order they have always been read, so that a
// reason names the first member found wanting. Throws ptree_error.
ReleaseProduct ProductOf(const ptree& object, bool nameRequired) {
    ReleaseProduct product;
    product.product_sku = object.get<std::string>("product_sku");
    product.product_id = object.get<std::string>("product_id", "");
    // A document's products may go without a name; callers of ReadReleaseProduct choose whether it
    // is required.
    if (nameRequired) {
        product.name = object.get<std::string>("name");
    } else if (const boost::optional<std::string> name = object.get_optional<std::string>("name")) {
        product.name = *name;
    }
    product.permalink = object.get<std::string>("permalink");
    product.version = object.get<std::string>("version");
    // The dots are path separators: this reads "href" inside "product_page" inside "links".
    product.product_page = object.get<std::string>("links.product_page.href", "");
    product.faq_page = object.get<std::string>("links.faq_page.href", "");
    product.buy_page = object.get<std::string>("links.buy.href", "");
    product.product_resources = object.get<std::string>("links.product_resources.href", "");
    // The older place of the page is required only when the link gives none, and it may be empty.
    // A page found there is written back by ProductTree as links.product_page.href.
    if (product.product_page.empty()) {
        product.product_page = object.get<std::string>("resources_site_link");
    }
    if (const boost::optional<std::string> notes = object.get_optional<std::string>("release_notes_html")) {
        product.release_notes_html = *notes;
    }
    product.platform_min_version = object.get<std::string>("platform_min_version", "");
    product.platform_max_version = object.get<std::string>("platform_max_version", "");
    product.platform_display_version = object.get<std::string>("platform_display_version", "");
    // Fills the ReleaseBuild part of the product, so the stable release follows the same file
    // rules as candidates and channels.
    ReadBuildFiles(object, product);
    ReadOffers(object, product);
    return product;
}

// Meant for members whose reader defaults to "", where absent and empty come to the same value.
void PutUnlessEmpty(ptree& tree, const std::string& path, const std::string& value) {
    if (!value.empty()) {
        tree.put(path, value);
    }
}

// The members of `build` up to its installer's kind, in the order they are written.
void PutBuildFiles(ptree& tree, const ReleaseBuild& build) {
    // These calls to put replace a member that exists and append one that does not, so this works
    // on a fresh tree and on the edited one in PutReleaseBuild.
    tree.put("permalink", build.permalink);
    tree.put("version", build.version);
    tree.put("size", build.size);
    tree.put("checksum", build.checksum);
    tree.put("sha256", build.sha256);
    if (build.installer_kind != InstallerKind::Inno) {
        tree.put("installer_kind", InstallerKindName(build.installer_kind));
    }
    // Written even when empty, because ReadInstallerKind demands the member for a custom installer
    // and refuses it for other kinds.
    if (build.installer_kind == InstallerKind::Custom) {
        tree.put("silent_arguments", build.silent_arguments);
    }
}

void PutNotes(ptree& tree, const ReleaseBuild& build) {
    if (build.release_notes_html) {
        tree.put("release_notes_html", *build.release_notes_html);
    }
}

ptree TransportFileTree(const ReleaseTransportFile& file, bool patch) {
    ptree item;
    item.put("permalink", file.permalink);
    item.put("size", file.size);
    item.put("sha256", file.sha256);
    if (patch) {
        item.put("base_sha256", file.base_sha256);
    }
    return item;
}

void PutTransportFiles(ptree& tree, const std::optional<ReleaseTransportFile>& compressed,
                       const std::vector<ReleaseTransportFile>& patches) {
    if (compressed) {
        tree.add_child("compressed", TransportFileTree(*compressed, false));
    }
    if (!patches.empty()) {
        ptree list;
        for (const ReleaseTransportFile& patch : patches) {
            // The empty key is what makes write_json print the entries as an array.
            list.push_back({"", TransportFileTree(patch, true)});
        }
        // Unlike put, add_child adds a second member when the name is already there, so the tree
        // must not hold "patches" yet. The same goes for "compressed" and "components".
        tree.add_child("patches", list);
    }
}

void PutComponents(ptree& tree, const ReleaseBuild& build) {
    if (build.components.empty()) {
        return;
    }
    ptree components;
    for (const ReleaseComponent& component : build.components) {
        ptree item;
        item.put("kind", component.kind);
        item.put("permalink", component.permalink);
        item.put("size", component.size);
        item.put("checksum", component.checksum);
        item.put("sha256", component.sha256);
        PutTransportFiles(item, component.compressed, component.patches);
        item.put("hash", component.hash);
        components.push_back({"", item});
    }
    tree.add_child("components", components);
}

// Serves candidates and channels. ProductTree calls the same helpers itself, because it places the
// product's own members between them.
ptree BuildTree(const ReleaseBuild& build) {
    ptree tree;
    PutBuildFiles(tree, build);
    PutNotes(tree, build);
    PutComponents(tree, build);
    PutTransportFiles(tree, build.compressed, build.patches);
    return tree;
}

ptree TextsTree(const std::vector<std::string>& texts) {
    ptree list;
    for (const std::string& text : texts) {
        list.push_back({"", ptree(text)});
    }
    return list;
}

ptree RolloutTree(const Rollout& rollout) {
    ptree tree;
    tree.put("salt", rollout.salt);
    ptree schedule;
    for (const RolloutStep& step : rollout.schedule) {
        // A step of 24 hours and 500 basis points becomes the pair "24", "500", the shape
        // RolloutOf reads back.
        schedule.push_back({"", TextsTree({std::to_string(step.hours), std::to_string(step.basis_points)})});
    }
    tree.add_child("schedule", schedule);
    tree.put("halted", rollout.halted);
    return tree;
}

void PutOffers(ptree& tree, const ReleaseProduct& product) {
    if (product.candidate) {
        ptree candidate = BuildTree(*product.candidate);
        candidate.add_child("rollout", RolloutTree(product.candidate->rollout));
        tree.add_child("candidate", candidate);
    }
    if (!product.channels.empty()) {
        ptree channels;
        for (const ReleaseChannel& channel : product.channels) {
            // The name goes in as a plain key. With put or add_child it would be a path, and a
            // channel called "beta.2" would turn into "2" nested inside "beta".
            channels.push_back({channel.name, BuildTree(channel)});
        }
        tree.add_child("channels", channels);
    }
    if (!product.revoked.empty()) {
        tree.add_child("revoked", TextsTree(product.revoked));
    }
    if (product.report) {
        ptree report;
        report.put("url", product.report->url);
        // The sample is written even when the document gave none, since reading has already filled
        // in the full share.
        report.put("sample", product.report->sample);
        tree.add_child("report", report);
    }
}

ptree ProductTree(const ReleaseProduct& product) {
    ptree tree;
    // The order of the calls is the order of the members in the printed text, as a property tree
    // keeps insertion order.
    tree.put("product_sku", product.product_sku);
    PutUnlessEmpty(tree, "product_id", product.product_id);
    if (product.name) {
        tree.put("name", *product.name);
    }
    PutBuildFiles(tree, product);
    if (!product.product_page.empty()) {
        tree.put("links.product_page.href", product.product_page);
    } else {
        tree.put("resources_site_link", "");  // the required member, saying there is no page
    }
    PutUnlessEmpty(tree, "links.faq_page.href", product.faq_page);
    PutUnlessEmpty(tree, "links.buy.href", product.buy_page);
    PutUnlessEmpty(tree, "links.product_resources.href", product.product_resources);
    PutNotes(tree, product);
    PutUnlessEmpty(tree, "platform_min_version", product.platform_min_version);
    PutUnlessEmpty(tree, "platform_max_version", product.platform_max_version);
    PutUnlessEmpty(tree, "platform_display_version", product.platform_display_version);
    PutComponents(tree, product);
    PutTransportFiles(tree, product.compressed, product.patches);
    PutOffers(tree, product);
    return tree;
}

// The Members overloads return tuples of references for operator==, so a result must not outlive
// its argument. A field left out here would make two different values compare equal.
auto Members(const ReleaseComponent& c) {
    return std::tie(c.kind, c.permalink, c.size, c.checksum, c.sha256, c.hash, c.compressed, c.patches);
}

auto Members(const ReleaseTransportFile& f) { return std::tie(f.permalink, f.size, f.sha256, f.base_sha256); }

// Also chosen for a ReleaseCandidate or ReleaseChannel, through its base class; their operators
// compare the rollout or the name separately.
auto Members(const ReleaseBuild& b) {
    return std::tie(b.permalink, b.version, b.size, b.checksum, b.sha256, b.installer_kind, b.silent_arguments,
                    b.release_notes_html, b.components, b.compressed, b.patches);
}

auto Members(const ReleaseProduct& p) {
    // The cast selects the ReleaseBuild overload; without it the call would resolve to this
    // function itself.
    return std::tuple_cat(Members(static_cast<const ReleaseBuild&>(p)),
                          std::tie(p.product_sku, p.product_id, p.name, p.product_page, p.faq_page, p.buy_page,
                                   p.product_resources, p.platform_min_version, p.platform_max_version,
                                   p.platform_display_version, p.candidate, p.channels, p.revoked, p.report));
}

auto Members(const ReleaseDocument& d) {
    return std::tie(d.type, d.platform, d.skus, d.issued, d.sequence, d.products, d.expires);
}

}  // namespace

bool IsReservedComponentKind(const std::string& kind) { return kind == kReservedComponentKind; }

std::optional<ReleaseReport> ReadReleaseReport(const ptree& member) {
    ReleaseReport report;
    const boost::optional<std::string> url = member.get_optional<std::string>("url");
    const boost::optional<std::uint32_t> sample = member.get_optional<std::uint32_t>("sample");
    // The URL goes on a command line that other users of the machine may read: it
    // carries no user name or password.
    const auto authority = [](const std::string& text) {
        const std::size_t start = text.find("://") + 3;
        return text.substr(start, text.find_first_of("/?#", start) - start);
    };
    // The order matters: the URL is dereferenced only once it is known to exist, and its scheme is
    // checked, in lower case only, before authority relies on it. An '@' is refused only before
    // the path. Spaces, control characters and DEL are refused, while bytes above 0x7F pass thanks
    // to the unsigned cast. A sample that is present must be a number within the basis points.
    if (!url || url->size() > kReleaseReportUrlLimit ||
        (url->rfind("http://", 0) != 0 && url->rfind("https://", 0) != 0) ||
        authority(*url).find('@') != std::string::npos ||
        std::any_of(url->begin(), url->end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20 || c == 0x7F; }) ||
        (member.get_child_optional("sample") && (!sample || *sample > kRolloutBasisPoints))) {
        return std::nullopt;
    }
    report.url = *url;
    // Without a sample the report applies at the full share.
    report.sample = sample.value_or(kRolloutBasisPoints);
    return report;
}

bool ReleaseComponent::operator==(const ReleaseComponent& other) const { return Members(*this) == Members(other); }

bool ReleaseTransportFile::operator==(const ReleaseTransportFile& other) const {
    return Members(*this) == Members(other);
}

bool ReleaseBuild::operator==(const ReleaseBuild& other) const { return Members(*this) == Members(other); }

bool RolloutStep::operator==(const RolloutStep& other) const {
    return hours == other.hours && basis_points == other.basis_points;
}

bool Rollout::operator==(const Rollout& other) const {
    return std::tie(salt, schedule, halted) == std::tie(other.salt, other.schedule, other.halted);
}

// Members sees only the build part here, so the rollout needs its own comparison.
bool ReleaseCandidate::operator==(const ReleaseCandidate& other) const {
    return Members(*this) == Members(other) && rollout == other.rollout;
}

bool ReleaseReport::operator==(const ReleaseReport& other) const {
    return std::tie(url, sample) == std::tie(other.url, other.sample);
}

bool ReleaseChannel::operator==(const ReleaseChannel& other) const {
    return Members(*this) == Members(other) && name == other.name;
}

bool ReleaseProduct::operator==(const ReleaseProduct& other) const { return Members(*this) == Members(other); }

bool ReleaseDocument::operator==(const ReleaseDocument& other) const { return Members(*this) == Members(other); }

// Uses only reads that do not throw, so it can name a product that ReadReleaseProduct refuses. A
// missing SKU leaves the field as the type initialises it.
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
        // ptree_error is the base of Boost's errors for a missing member and for bad data, so both
        // end as a text in `error`. On success `error` is left untouched.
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
        // For a parser error message() gives the bare reason, whereas what() would add a file name
        // and line.
        error = failure.message();
        return std::nullopt;
    }
    ReleaseDocument document;
    // Type, platform and SKUs are taken as they come, and a missing one stays empty. Whether they
    // fit the asker is for the caller to check.
    document.type = tree.get<std::string>("type", "");
    document.platform = tree.get<std::string>("platform", "");
    if (const auto skus = tree.get_child_optional("skus")) {
        for (const auto& element : *skus) {
            document.skus.push_back(element.second.data());
        }
    }
    try {
        document.issued = tree.get<std::string>("issued", "");
        // A missing or empty issue time is accepted, and ChooseRelease then gives no candidate if
        // the caller passes no issued time. A text that is not a time refuses the document.
        if (!document.issued.empty() && !ParseUtcTime(document.issued)) {
            throw ptree_bad_data("issued is not a UTC time", document.issued);
        }
        // Testing for the member first keeps absent and malformed apart: no sequence is fine, but
        // one that is not a number throws.
        if (tree.get_child_optional("sequence")) {
            document.sequence = tree.get<std::uint64_t>("sequence");
        }
    } catch (const boost::property_tree::ptree_error& failure) {
        error = failure.what();
        return std::nullopt;
    }
    if (const auto products = tree.get_child_optional("resources")) {
        for (const auto& element : *products) {
            // One bad product refuses the whole document, and `error` holds that product's reason.
            std::optional<ReleaseProduct> product = ReadReleaseProduct(element.second, false, error);
            if (!product) {
                return std::nullopt;
            }
            document.products.push_back(std::move(*product));
        }
    }
    // Kept as text without a check, so a malformed expiry does not refuse the document here,
    // unlike a malformed issue time.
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
    // Written even when there are no SKUs. An empty tree prints as an empty text, which reads back
    // as no SKUs.
    tree.put_child("skus", skus);
    PutUnlessEmpty(tree, "issued", document.issued);
    if (document.sequence) {
        tree.put("sequence", *document.sequence);
    }
    ptree products;
    for (const ReleaseProduct& product : document.products) {
        products.push_back({"", ProductTree(product)});
    }
    tree.add_child("resources", products);
    // Set after the products, so the expiry is the last member of the text.
    if (!document.expires.empty()) {
        SetReleaseExpiry(tree, document.expires);
    }
    return tree;
}

std::string ReleaseDocumentText(const ptree& document) {
    std::ostringstream out;
    // Boost prints each plain value in quotes, numbers and booleans included; the readers here
    // convert them back from text.
    boost::property_tree::write_json(out, document);
    return out.str();
}

// Works on the tree rather than on a ReleaseDocument, so members that the types do not know
// survive. The SKU list is replaced, leaving the target's SKU as the only one.
void BindReleaseDocument(ptree& document, const ReleaseTarget& target) {
    document.put("type", target.type);
    document.put("platform", target.platform);
    ptree skus;
    skus.push_back({"", ptree(target.sku)});
    document.put_child("skus", skus);
}

void SetReleaseExpiry(ptree& document, const std::string& utcTime) { document.put("expires", utcTime); }

void PutReleaseBuild(ptree& object, const ReleaseBuild& build) {
    // Erasing first removes members the new build does not have, such as old patches, and keeps
    // add_child from making duplicates. The candidate, channels and revoked versions go as well
    // and are not written again, so the object then offers only this build. Other members, such as
    // the SKU, links and report, stay.
    for (const char* member : {"permalink", "version", "size", "checksum", "sha256", "installer_kind",
                               "silent_arguments", "release_notes_html", "components", "compressed", "patches",
                               "candidate", "channels", "revoked"}) {
        object.erase(member);
    }
    PutBuildFiles(object, build);
    PutNotes(object, build);
    PutComponents(object, build);
    PutTransportFiles(object, build.compressed, build.patches);
}

}  // namespace Korvane::UpdateManager
