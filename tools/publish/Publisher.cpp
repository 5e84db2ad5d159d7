#include "Publisher.h"

#include "Digest.h"
#include "FileChecks.h"
#include "JsonFile.h"
#include "PublishedTree.h"
#include "Sha256.h"
#include "SigningKey.h"
#include "Version.h"
#include "delta/PatchMaker.h"
#include "delta/TransportCompression.h"
#include "model/InstallerKind.h"
#include "release/Base64.h"
#include "release/ReleaseChoice.h"
#include "release/ReleaseDocument.h"
#include "release/ReleaseLayout.h"
#include "release/SignatureVerifier.h"
#include "release/UtcTime.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>
#include <boost/algorithm/string/classification.hpp>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/algorithm/string/split.hpp>
#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <openssl/rand.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <set>
#include <vector>

namespace Korvane::Tools {

namespace fs = boost::filesystem;
using boost::property_tree::ptree;

namespace {

// Characters that travel through the updater's request encoding and any web server
// unchanged; everything else would be percent-encoded twice on the way.
bool IsPlain(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-' || c == '~';
}

void CheckIdentifier(const std::string& what, const std::string& value) {
    if (value.empty() || value == "." || value == ".." ||
        std::find_if_not(value.begin(), value.end(), IsPlain) != value.end()) {
        throw PublishError("unusable " + what + " '" + value +
                           "': use letters, digits, '.', '_', '-' and '~' only");
    }
}

// Whether `text` is `minParts` to `maxParts` numbers from 0 to 65535 joined by '.'.
bool IsDottedNumber(const std::string& text, std::size_t minParts, std::size_t maxParts) {
    std::vector<std::string> parts;
    boost::split(parts, text, boost::is_any_of("."));
    if (parts.size() < minParts || parts.size() > maxParts) {
        return false;
    }
    return std::all_of(parts.begin(), parts.end(), [](const std::string& part) {
        return !part.empty() && part.size() <= 5 &&
               std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; }) &&
               std::stoul(part) <= 65535;
    });
}

void CheckVersion(const std::string& version) {
    if (!IsDottedNumber(version, 2, 4) || UpdateManager::PackVersion(version) == 0) {
        throw PublishError("unusable version '" + version +
                           "': write two to four numbers from 0 to 65535, not all 0, like 1.2 or 1.2.3.4");
    }
}

void CheckPlatformLimit(const std::string& what, const std::string& limit) {
    if (!limit.empty() && !IsDottedNumber(limit, 2, 3)) {
        throw PublishError("unusable " + what + " '" + limit + "': write X.Y or X.Y.SP");
    }
}

// The permalinks start with the base URL, so its path is requested (and encoded twice)
// like the rest of them.
bool IsUsableBaseUrl(const std::string& url) {
    try {
        const Poco::URI uri(url);
        const std::string path = uri.getPath();
        return (uri.getScheme() == "http" || uri.getScheme() == "https") && !uri.getHost().empty() &&
               uri.getRawQuery().empty() && uri.getFragment().empty() &&
               std::all_of(path.begin(), path.end(), [](char c) { return IsPlain(c) || c == '/'; });
    } catch (const Poco::SyntaxException&) {
        return false;
    }
}

// Clients run an installer as its kind says, and a custom one with exactly the
// arguments given, so neither may be anything they would refuse.
void CheckInstallerKind(const Release& release) {
    const std::optional<UpdateManager::InstallerKind> kind = UpdateManager::InstallerKindNamed(release.installerKind);
    if (!kind) {
        throw PublishError("unknown installer kind '" + release.installerKind + "': write inno, nsis, msi or custom");
    }
    if (*kind != UpdateManager::InstallerKind::Custom) {
        if (release.silentArguments) {
            throw PublishError("--silent-args is for --installer-kind custom only; " + release.installerKind +
                               " installers get their own");
        }
        return;
    }
    if (!release.silentArguments) {
        throw PublishError("--installer-kind custom needs --silent-args");
    }
    if (const std::string problem = UpdateManager::SilentArgumentsProblem(*release.silentArguments);
        !problem.empty()) {
        throw PublishError("unusable --silent-args: " + problem + "; write at most " +
                           std::to_string(UpdateManager::kMaxSilentArgumentsBytes) +
                           " bytes of text without control characters");
    }
}

void CheckFile(const std::string& what, const std::string& path) {
    boost::system::error_code error;
    if (!fs::is_regular_file(path, error)) {
        throw PublishError(what + " not found: " + path);
    }
}

// The name a file is published under: its own name with every other character than
// letters, digits, '.', '_', '-' and '~' written as '-'.
std::string PublishedName(const std::string& path) {
    std::string name = fs::path(path).filename().string();
    for (char& c : name) {
        if (!IsPlain(c)) {
            c = '-';
        }
    }
    return name;
}

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The document published at `path`; nothing when there is none, or when it cannot be
// read and `force` lets it be replaced. Throws PublishError for a document that cannot
// be read (a version that cannot be ordered after) unless `force`.
std::optional<UpdateManager::ReleaseDocument> PublishedDocument(const fs::path& path, bool force) {
    boost::system::error_code error;
    if (fs::status(path, error).type() == fs::file_not_found) {
        return std::nullopt;
    }
    const std::string text = ReadText(path.string());
    std::string reason;
    const std::optional<UpdateManager::ReleaseDocument> document =
        text.size() <= static_cast<std::size_t>(UpdateManager::kResourcesDocumentLimit)
            ? UpdateManager::ReadReleaseDocument(text, reason)
            : std::nullopt;
    if (document && !document->products.empty() && !document->products.front().version.empty()) {
        return document;
    }
    if (force) {
        return std::nullopt;
    }
    throw PublishError("cannot read the published version in " + path.string() + " (use --force to replace it)");
}

// The "sequence" of the document at `path`; 0 when there is none or it cannot be read.
std::uint64_t PublishedSequence(const fs::path& path) {
    try {
        ptree document;
        ReadJsonFile(path.string(), document);
        return document.get<std::uint64_t>("sequence", 0);
    } catch (const boost::property_tree::ptree_error&) {
        return 0;
    }
}

std::time_t Now() { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); }

// The sequence of the next document written where one with `previous` was: one more,
// and at least the present Unix time, so that it still goes up when the tree was lost
// and published afresh.
std::uint64_t NextSequence(std::uint64_t previous) {
    const std::uint64_t now = static_cast<std::uint64_t>(std::max<std::time_t>(Now(), 0));
    return std::max(previous + 1, now);
}

// The schedule that `text` ("HOURS:BASIS_POINTS,...") writes.
std::vector<UpdateManager::RolloutStep> Schedule(const std::string& text) {
    const PublishError unusable("unusable rollout '" + text +
                                "': write HOURS:BASIS_POINTS,... with the hours increasing and basis points from "
                                "0 to 10000 (10000 is every install)");
    std::vector<std::string> steps;
    boost::split(steps, text, boost::is_any_of(","));
    std::vector<UpdateManager::RolloutStep> schedule;
    for (const std::string& step : steps) {
        const std::size_t colon = step.find(':');
        const std::string hours = step.substr(0, colon);
        const std::string points = colon == std::string::npos ? "" : step.substr(colon + 1);
        for (const std::string& number : {hours, points}) {
            if (number.empty() || number.size() > 6 || number.find_first_not_of("0123456789") != std::string::npos) {
                throw unusable;
            }
        }
        const UpdateManager::RolloutStep read{static_cast<std::uint32_t>(std::stoul(hours)),
                                              static_cast<std::uint32_t>(std::stoul(points))};
        if (read.basis_points > UpdateManager::kRolloutBasisPoints ||
            (!schedule.empty() && read.hours <= schedule.back().hours)) {
            throw unusable;
        }
        schedule.push_back(read);
    }
    return schedule;
}

// 128 random bits in hexadecimal: the salt of a new rollout.
std::string NewSalt() {
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof bytes) != 1) {
        throw PublishError("no random bits for the rollout's salt");
    }
    return UpdateManager::LowercaseHex(bytes, sizeof bytes);
}

// Adds `versions` to what `product` revokes.
void Revoke(UpdateManager::ReleaseProduct& product, const std::vector<std::string>& versions) {
    for (const std::string& version : versions) {
        CheckVersion(version);
        if (!UpdateManager::IsRevoked(product, version)) {
            product.revoked.push_back(version);
        }
    }
}

// Sets or removes the outcome reports of `product` as `release` asks; what was published
// stays when it asks nothing.
void SetReport(UpdateManager::ReleaseProduct& product, const Release& release) {
    if (release.reportSample && !release.report) {
        throw PublishError("--report-sample goes with --report URL");
    }
    if (!release.report) {
        return;
    }
    if (*release.report == "off") {
        if (release.reportSample) {
            throw PublishError("--report off takes no --report-sample");
        }
        product.report.reset();
        return;
    }
    const std::string& url = *release.report;
    const std::uint32_t sample = release.reportSample.value_or(UpdateManager::kRolloutBasisPoints);
    if (sample > UpdateManager::kRolloutBasisPoints) {
        throw PublishError("unusable report sample " + std::to_string(sample) + ": write 0 to 10000 basis points");
    }
    // What clients take, and a host besides.
    boost::property_tree::ptree member;
    member.put("url", url);
    const auto hasHost = [&url] {
        try {
            return !Poco::URI(url).getHost().empty();
        } catch (const Poco::Exception&) {
            return false;
        }
    };
    if (!UpdateManager::ReadReleaseReport(member) || !hasHost()) {
        throw PublishError("unusable report URL '" + url + "': write http:// or https:// and a host, without spaces "
                           "or user information, in at most " +
                           std::to_string(UpdateManager::kReleaseReportUrlLimit) + " bytes");
    }
    product.report = UpdateManager::ReleaseReport{url, sample};
}

// Replaces `path` with what `write` puts into a temporary file beside it, by renaming
// that file over `path`: a reader finds the old content or the new, never a part.
void ReplaceAtomically(const fs::path& path, const std::function<void(const fs::path&)>& write) {
    fs::path temporary;
    std::string reason;
    try {
        temporary = path.parent_path() / fs::unique_path(path.filename().string() + ".%%%%%%.tmp");
        write(temporary);
        fs::rename(temporary, path);
        return;
    } catch (const fs::filesystem_error& failure) {
        reason = failure.code().message();
    } catch (const boost::property_tree::json_parser_error& failure) {
        reason = failure.message();
    }
    boost::system::error_code ignored;
    fs::remove(temporary, ignored);
    throw PublishError("cannot write " + path.string() + ": " + reason);
}

void WriteText(const fs::path& path, const std::string& text) {
    ReplaceAtomically(path, [&](const fs::path& temporary) {
        std::ofstream file(temporary.string(), std::ios::binary);
        file << text;
        file.close();
        if (!file) {
            throw fs::filesystem_error("write error", temporary,
                                       boost::system::errc::make_error_code(boost::system::errc::io_error));
        }
    });
}

std::vector<SigningKey> LoadKeys(const std::vector<std::string>& files) {
    std::vector<SigningKey> keys;
    for (const std::string& file : files) {
        keys.emplace_back(file);
    }
    return keys;
}

// Base64 texts of the raw Ed25519 public keys that `keys` and `trustedKeys` sign with.
std::vector<std::string> PublicKeys(const std::vector<SigningKey>& keys, const std::vector<std::string>& trustedKeys) {
    std::vector<std::string> texts;
    for (const SigningKey& key : keys) {
        texts.push_back(key.PublicKeyText());
    }
    for (const std::string& text : trustedKeys) {
        if (!UpdateManager::Base64Decode(text, 32)) {
            throw PublishError("unusable trusted key '" + text + "': write the base64 text that --public-key prints");
        }
        texts.push_back(text);
    }
    return texts;
}

// A signature file below `documents`, the first one met; empty when there is none.
fs::path SignatureFileBelow(const fs::path& documents) {
    boost::system::error_code error;
    for (fs::recursive_directory_iterator it(documents, error), end; !error && it != end; it.increment(error)) {
        if (it->path().extension() == ".sig" && fs::is_regular_file(it->symlink_status(error))) {
            return it->path();
        }
    }
    return fs::path();
}

void CheckExpiresDays(int days) {
    if (days < 1 || days > 3650) {
        throw PublishError("unusable lifetime of " + std::to_string(days) + " days: write 1 to 3650");
    }
}

// Writes `document` to each of `paths` in order. With keys it first gets an
// "expires" time `expiresDays` from now, and each path's signature file is in place
// before the path itself, so a reader who finds a document finds its signature.
void WriteDocuments(ptree document, const std::vector<fs::path>& paths, const std::vector<SigningKey>& keys,
                    int expiresDays) {
    if (!keys.empty()) {
        UpdateManager::SetReleaseExpiry(document,
                                        UpdateManager::UtcTimeText(Now() + std::time_t(expiresDays) * 86400));
    }
    const std::string text = UpdateManager::ReleaseDocumentText(document);
    std::string signatures;
    for (const SigningKey& key : keys) {
        signatures += key.Sign(text) + "\n";
    }
    for (const fs::path& path : paths) {
        if (!keys.empty()) {
            WriteText(UpdateManager::SignatureUrl(path.string(), text), signatures);
        }
        WriteText(path, text);
    }
}

// Refuses keys given with `unsignedAllowed`, and, without keys, publishing into a tree
// that holds signed documents unless `unsignedAllowed`: clients that trust keys refuse
// an unsigned document, so that takes an explicit choice.
void CheckSigning(const fs::path& out, const std::vector<SigningKey>& keys, bool unsignedAllowed) {
    if (!keys.empty() && unsignedAllowed) {
        throw PublishError("--unsigned and --sign-key exclude each other");
    }
    if (keys.empty() && !unsignedAllowed) {
        if (const fs::path signature = SignatureFileBelow(out / "api"); !signature.empty()) {
            throw PublishError("the tree holds signed documents (" + signature.string() +
                               "): sign the release with --sign-key, or give --unsigned to publish it unsigned");
        }
    }
}

fs::path LatestPath(const fs::path& out, const UpdateManager::ReleaseTarget& target) {
    return (out / UpdateManager::ResourcesPath(target.type, {target.sku}, target.platform,
                                               UpdateManager::kLatestSelector))
        .make_preferred();
}

// The published version that `release` must order after: the stable release's for a
// stable release or a candidate, the channel's for a channel's; "" when there is none.
std::string Replaced(const Release& release, const UpdateManager::ReleaseProduct* published) {
    if (published == nullptr) {
        return std::string();
    }
    if (!release.channel.empty()) {
        for (const UpdateManager::ReleaseChannel& channel : published->channels) {
            if (channel.name == release.channel) {
                return channel.version;
            }
        }
        return std::string();
    }
    return published->version;
}

// The product whose stable release is `build`, described as `release` says; of what
// `published` offered, the channels and revoked versions stay, and the candidate while
// it is newer than `build`.
UpdateManager::ReleaseProduct StableProduct(const Release& release, const UpdateManager::ReleaseBuild& build,
                                            const std::string& baseUrl,
                                            const UpdateManager::ReleaseProduct* published) {
    UpdateManager::ReleaseProduct product;
    static_cast<UpdateManager::ReleaseBuild&>(product) = build;
    product.product_sku = release.sku;
    product.name = release.name.empty() ? release.sku : release.name;
    product.product_page = release.productPage.empty() ? baseUrl + "/" : release.productPage;
    product.platform_min_version = release.platformMin;
    product.platform_max_version = release.platformMax;
    if (published != nullptr) {
        product.channels = published->channels;
        product.revoked = published->revoked;
        product.report = published->report;
        if (published->candidate &&
            UpdateManager::PackVersion(published->candidate->version) > UpdateManager::PackVersion(build.version)) {
            product.candidate = published->candidate;
        }
    }
    return product;
}

// Makes `build` the release of the channel `name` of `product`.
void SetChannel(UpdateManager::ReleaseProduct& product, const std::string& name,
                const UpdateManager::ReleaseBuild& build) {
    UpdateManager::ReleaseChannel channel;
    static_cast<UpdateManager::ReleaseBuild&>(channel) = build;
    channel.name = name;
    for (UpdateManager::ReleaseChannel& named : product.channels) {
        if (named.name == name) {
            named = channel;
            return;
        }
    }
    product.channels.push_back(channel);
}

// A file as published: where it is downloaded from, its size, MD5 and SHA-256.
struct PublishedFile {
    std::string url;
    std::uint64_t size = 0;
    std::string checksum;
    std::string sha256;
};

// Copies `source` into `folder` under its published name and describes the copy.
PublishedFile CopyFile(const std::string& source, const fs::path& folder, const std::string& folderUrl) {
    const std::string name = PublishedName(source);
    const fs::path target = folder / name;
    ReplaceAtomically(target, [&](const fs::path& temporary) { fs::copy_file(source, temporary); });
    using namespace Korvane::UpdateManager;
    return PublishedFile{folderUrl + "/" + name, FileSize(target), FileMd5(target), FileSha256(target)};
}

// Checks what `release` names and the files it gives, before anything is written.
void CheckRelease(const Release& release) {
    CheckIdentifier("SKU", release.sku);
    CheckIdentifier("type", release.type);
    CheckIdentifier("platform", release.platform);
    CheckVersion(release.version);
    if (!IsUsableBaseUrl(release.baseUrl)) {
        throw PublishError("unusable base URL '" + release.baseUrl +
                           "': write http:// or https://, a host and a path of letters, digits, '.', '_', '-', "
                           "'~' and '/'");
    }
    CheckPlatformLimit("platform minimum", release.platformMin);
    CheckPlatformLimit("platform maximum", release.platformMax);
    CheckExpiresDays(release.expiresDays);
    if (release.deltas < 0 || static_cast<std::size_t>(release.deltas) > UpdateManager::kReleasePatchLimit) {
        throw PublishError("unusable number of patches " + std::to_string(release.deltas) + ": write 0 to " +
                           std::to_string(UpdateManager::kReleasePatchLimit));
    }
    CheckInstallerKind(release);
    if (!release.channel.empty()) {
        CheckIdentifier("channel", release.channel);
        if (!release.rollout.empty()) {
            throw PublishError("--rollout and --channel exclude each other: a channel's release goes to all it serves");
        }
    }
    CheckFile("installer", release.installer);
    if (!release.releaseNotes.empty()) {
        CheckFile("release notes", release.releaseNotes);
    }
    std::set<std::string> names = {PublishedName(release.installer)};
    std::set<std::string> kinds;
    for (const auto& [kind, file] : release.components) {
        CheckIdentifier("component kind", kind);
        CheckFile("component " + kind, file);
        if (UpdateManager::IsReservedComponentKind(kind) || !kinds.insert(kind).second) {
            throw PublishError("unusable component kind '" + kind + "': reserved or given twice");
        }
        if (!names.insert(PublishedName(file)).second) {
            throw PublishError("two files would be published as " + PublishedName(file));
        }
    }
    // Each file gets its compressed form and patches beside it, named after it.
    for (const std::string& name : names) {
        for (const char* ending : {".zst", ".patch"}) {
            if (boost::algorithm::ends_with(name, ending)) {
                throw PublishError("unusable file name " + name + ": names ending in " + ending +
                                   " are those of the files made for transport");
            }
        }
    }
}

// Checks that `release` may follow what is `published` (null: nothing): a candidate or
// a channel needs a stable release, a version must order after the one it replaces
// (unless forced), and no revoked version is published.
void CheckPublishable(const Release& release, const UpdateManager::ReleaseProduct* published) {
    if ((!release.rollout.empty() || !release.channel.empty()) && published == nullptr) {
        throw PublishError("no stable release of " + release.sku +
                           " is published: publish one before a candidate or a channel");
    }
    const std::string replaced = Replaced(release, published);
    if (!release.force && !replaced.empty() &&
        UpdateManager::PackVersion(release.version) <= UpdateManager::PackVersion(replaced)) {
        throw PublishError("version " + release.version + " does not order after the published version " + replaced +
                           " (use --force to publish it anyway)");
    }
    UpdateManager::ReleaseProduct revoked = published != nullptr ? *published : UpdateManager::ReleaseProduct{};
    Revoke(revoked, release.revoke);
    if (UpdateManager::IsRevoked(revoked, release.version)) {
        throw PublishError("version " + release.version + " is revoked");
    }
}

// Copies the installer and components of `release` into `files`, served at
// `folderUrl`, and describes them as a build.
UpdateManager::ReleaseBuild CopyBuild(const Release& release, const fs::path& files, const std::string& folderUrl) {
    const PublishedFile installer = CopyFile(release.installer, files, folderUrl);
    UpdateManager::ReleaseBuild build;
    build.permalink = installer.url;
    build.version = release.version;
    build.size = installer.size;
    build.checksum = installer.checksum;
    build.sha256 = installer.sha256;
    build.installer_kind = *UpdateManager::InstallerKindNamed(release.installerKind);
    build.silent_arguments = release.silentArguments.value_or("");
    if (!release.releaseNotes.empty()) {
        build.release_notes_html = ReadText(release.releaseNotes);
    }
    for (const auto& [kind, file] : release.components) {
        const PublishedFile copy = CopyFile(file, files, folderUrl);
        build.components.push_back({kind, copy.url, copy.size, copy.checksum, copy.sha256, copy.checksum, {}, {}});
    }
    return build;
}

// A file published before, to patch from: its version, its file in the tree and the
// SHA-256 that its document records.
struct EarlierFile {
    std::string version;
    fs::path file;
    std::string sha256;
};

// The build of `version` that `product` offers: its stable release, candidate or a
// channel's release; null when none is.
const UpdateManager::ReleaseBuild* BuildOfVersion(const UpdateManager::ReleaseProduct& product,
                                                  const std::string& version) {
    if (product.version == version) {
        return &product;
    }
    if (product.candidate && product.candidate->version == version) {
        return &*product.candidate;
    }
    for (const UpdateManager::ReleaseChannel& channel : product.channels) {
        if (channel.version == version) {
            return &channel;
        }
    }
    return nullptr;
}

// The files of the `count` newest versions of `target` published before `version`
// (each version's own document, api/resources/TYPE/SKU/PLATFORM/VERSION), newest first:
// the installer, or with a `componentKind` the component of that kind. A version is
// passed over when its document cannot be read or its file is not a plain file in the
// version's folder with the size and SHA-256 the document records: clients keep the
// file they verified, so only that one is worth a patch.
std::vector<EarlierFile> EarlierFiles(const fs::path& out, const UpdateManager::ReleaseTarget& target,
                                      const std::string& version, int count, const std::string& componentKind) {
    const fs::path documents = LatestPath(out, target).parent_path();
    const std::uint64_t newest = UpdateManager::PackVersion(version);
    std::vector<std::pair<std::uint64_t, std::string>> versions;
    boost::system::error_code error;
    for (fs::directory_iterator entry(documents, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        if (IsDottedNumber(name, 2, 4) && UpdateManager::PackVersion(name) < newest) {
            versions.emplace_back(UpdateManager::PackVersion(name), name);
        }
    }
    std::sort(versions.rbegin(), versions.rend());
    versions.resize(std::min(versions.size(), static_cast<std::size_t>(std::max(count, 0))));
    std::vector<EarlierFile> earlierFiles;
    for (const auto& [packed, earlier] : versions) {
        const fs::path path = documents / earlier;
        if (!fs::is_regular_file(fs::symlink_status(path, error))) {
            continue;
        }
        const std::optional<UpdateManager::ReleaseDocument> document = PublishedDocument(path, true);
        const UpdateManager::ReleaseBuild* build =
            document ? BuildOfVersion(document->products.front(), earlier) : nullptr;
        if (build == nullptr) {
            continue;
        }
        std::string permalink = build->permalink;
        std::uint64_t size = build->size;
        std::string sha256 = build->sha256;
        if (!componentKind.empty()) {
            const auto component = std::find_if(
                build->components.begin(), build->components.end(),
                [&](const UpdateManager::ReleaseComponent& listed) { return listed.kind == componentKind; });
            if (component == build->components.end()) {
                continue;
            }
            permalink = component->permalink;
            size = component->size;
            sha256 = component->sha256;
        }
        if (sha256.empty()) {
            continue;
        }
        const fs::path file =
            out / UpdateManager::FilesFolder(target, earlier) / permalink.substr(permalink.find_last_of('/') + 1);
        if (fs::is_regular_file(fs::symlink_status(file, error)) && UpdateManager::FileSize(file) == size &&
            UpdateManager::SameSha256(sha256, UpdateManager::FileSha256(file))) {
            earlierFiles.push_back({earlier, file, sha256});
        }
    }
    return earlierFiles;
}

// Writes a file made from others with `make` (false, with the reason, when it fails)
// into `folder` as `name`, atomically, and describes it; throws PublishError.
UpdateManager::ReleaseTransportFile MakeTransportFile(
    const fs::path& folder, const std::string& name, const std::string& folderUrl,
    const std::function<bool(const std::string& path, std::string& failure)>& make) {
    const fs::path target = folder / name;
    ReplaceAtomically(target, [&](const fs::path& temporary) {
        std::string failure;
        if (!make(temporary.string(), failure)) {
            throw PublishError("cannot make " + target.string() + ": " + failure);
        }
    });
    return {folderUrl + "/" + name, UpdateManager::FileSize(target), UpdateManager::FileSha256(target), ""};
}

// The compressed form and patches of one published file (`name`, `size` bytes, in
// `files` at `folderUrl`): the file compressed for transport, when that is smaller, and
// a patch from each of `earlier` that comes out at most half the compressed file; the
// others are not kept. Counts the patches made in `made`.
void MakeTransportFiles(const fs::path& files, const std::string& name, std::uint64_t size,
                        const std::string& folderUrl, const std::vector<EarlierFile>& earlier,
                        std::optional<UpdateManager::ReleaseTransportFile>& compressed,
                        std::vector<UpdateManager::ReleaseTransportFile>& patches, std::size_t& made) {
    const std::string file = (files / name).string();
    UpdateManager::ReleaseTransportFile packed =
        MakeTransportFile(files, name + ".zst", folderUrl, [&](const std::string& path, std::string& failure) {
            return UpdateManager::CompressFileForTransport(file, path, failure);
        });
    boost::system::error_code ignored;
    if (packed.size < size) {
        compressed = packed;
    } else {
        fs::remove(files / (name + ".zst"), ignored);
    }
    const std::uint64_t fullSize = std::min(packed.size, size);
    for (const EarlierFile& from : earlier) {
        const std::string patchName = name + ".from-" + from.version + ".patch";
        UpdateManager::ReleaseTransportFile patch =
            MakeTransportFile(files, patchName, folderUrl, [&](const std::string& path, std::string& failure) {
                return UpdateManager::MakePatchFile(from.file.string(), file, path, failure);
            });
        ++made;
        if (patch.size * 2 <= fullSize) {
            patch.base_sha256 = from.sha256;
            patches.push_back(std::move(patch));
        } else {
            fs::remove(files / patchName, ignored);
        }
    }
}

// Adds to `build` the compressed forms and patches of its installer and of each of its
// components (MakeTransportFiles), the patches from the `release.deltas` newest versions
// published before it. When patches were made and none was kept, a warning that the
// files look compressed goes to `warnings`.
void AddTransportFiles(const Release& release, const fs::path& out, const UpdateManager::ReleaseTarget& target,
                       const fs::path& files, const std::string& folderUrl, UpdateManager::ReleaseBuild& build,
                       std::vector<std::string>& warnings) {
    std::size_t made = 0;
    MakeTransportFiles(files, PublishedName(release.installer), build.size, folderUrl,
                       EarlierFiles(out, target, release.version, release.deltas, ""), build.compressed,
                       build.patches, made);
    std::size_t kept = build.patches.size();
    for (UpdateManager::ReleaseComponent& component : build.components) {
        MakeTransportFiles(files, component.permalink.substr(component.permalink.find_last_of('/') + 1),
                           component.size, folderUrl,
                           EarlierFiles(out, target, release.version, release.deltas, component.kind),
                           component.compressed, component.patches, made);
        kept += component.patches.size();
    }
    if (made > 0 && kept == 0) {
        warnings.push_back("no patch kept: each came out larger than half the compressed installer, so the "
                           "installer looks compressed; build it without compression (README, \"Installers that "
                           "patch well\")");
    }
}

}  // namespace

std::string Publish(const Release& release, std::vector<std::string>* warnings) {
    CheckRelease(release);
    const std::vector<SigningKey> keys = LoadKeys(release.signingKeys);
    const fs::path out(release.outputFolder);
    CheckSigning(out, keys, release.unsignedAllowed);
    const UpdateManager::ReleaseTarget target{release.type, release.sku, release.platform};
    const fs::path latest = LatestPath(out, target);
    const fs::path documents = latest.parent_path();
    const std::optional<UpdateManager::ReleaseDocument> previous = PublishedDocument(latest, release.force);
    const UpdateManager::ReleaseProduct* published = previous ? &previous->products.front() : nullptr;
    CheckPublishable(release, published);
    const std::vector<UpdateManager::RolloutStep> schedule =
        release.rollout.empty() ? std::vector<UpdateManager::RolloutStep>{} : Schedule(release.rollout);

    const std::string filesFolder = UpdateManager::FilesFolder(target, release.version);
    const fs::path files = (out / filesFolder).make_preferred();
    try {
        fs::create_directories(files);
        fs::create_directories(documents);
    } catch (const fs::filesystem_error& error) {
        throw PublishError("cannot write the output folder " + out.string() + ": " + error.code().message());
    }
    std::string baseUrl = release.baseUrl;
    while (!baseUrl.empty() && baseUrl.back() == '/') {
        baseUrl.pop_back();
    }
    UpdateManager::ReleaseBuild build = CopyBuild(release, files, baseUrl + "/" + filesFolder);
    std::vector<std::string> ignoredWarnings;
    AddTransportFiles(release, out, target, files, baseUrl + "/" + filesFolder, build,
                      warnings != nullptr ? *warnings : ignoredWarnings);

    UpdateManager::ReleaseDocument document;
    document.type = target.type;
    document.platform = target.platform;
    document.skus = {target.sku};
    UpdateManager::ReleaseProduct product = published != nullptr ? *published : UpdateManager::ReleaseProduct{};
    if (!release.rollout.empty()) {
        UpdateManager::ReleaseCandidate candidate;
        static_cast<UpdateManager::ReleaseBuild&>(candidate) = build;
        candidate.rollout = UpdateManager::Rollout{NewSalt(), schedule, false};
        product.candidate = candidate;
    } else if (!release.channel.empty()) {
        SetChannel(product, release.channel, build);
    } else {
        product = StableProduct(release, build, baseUrl, published);
    }
    Revoke(product, release.revoke);
    SetReport(product, release);
    document.products = {product};
    // The time a rollout counts from stays while a candidate's rollout runs on; a new
    // candidate, or a stable release without one, starts it anew.
    const bool rolloutRunsOn = release.rollout.empty() && product.candidate && previous && !previous->issued.empty();
    document.issued = rolloutRunsOn ? previous->issued : UpdateManager::UtcTimeText(Now());
    document.sequence = NextSequence(previous ? previous->sequence.value_or(0) : PublishedSequence(latest));

    WriteDocuments(UpdateManager::ReleaseDocumentTree(document), {documents / release.version, latest}, keys,
                   release.expiresDays);
    return latest.string();
}

std::string Republish(const Release& release) {
    CheckIdentifier("SKU", release.sku);
    CheckIdentifier("type", release.type);
    CheckIdentifier("platform", release.platform);
    CheckExpiresDays(release.expiresDays);
    if (!release.halt && release.rollout.empty() && release.revoke.empty() && !release.report &&
        !release.reportSample) {
        throw PublishError("nothing to republish: give --halt, --rollout, --revoke or --report");
    }
    const std::vector<UpdateManager::RolloutStep> schedule =
        release.rollout.empty() ? std::vector<UpdateManager::RolloutStep>{} : Schedule(release.rollout);
    const std::vector<SigningKey> keys = LoadKeys(release.signingKeys);
    const fs::path out(release.outputFolder);
    CheckSigning(out, keys, release.unsignedAllowed);
    const fs::path latest = LatestPath(out, {release.type, release.sku, release.platform});
    std::optional<UpdateManager::ReleaseDocument> document = PublishedDocument(latest, true);
    if (!document) {
        throw PublishError("no published release of " + release.type + "/" + release.sku + "/" + release.platform +
                           " can be read at " + latest.string());
    }
    UpdateManager::ReleaseProduct& product = document->products.front();
    if ((release.halt || !schedule.empty()) && !product.candidate) {
        throw PublishError("no candidate of " + release.sku + " is published to halt or reschedule");
    }
    if (!schedule.empty()) {
        product.candidate->rollout.schedule = schedule;
        product.candidate->rollout.halted = false;
        document->issued = UpdateManager::UtcTimeText(Now());
    }
    if (release.halt) {
        product.candidate->rollout.halted = true;
    }
    Revoke(product, release.revoke);
    SetReport(product, release);
    if (document->issued.empty()) {
        document->issued = UpdateManager::UtcTimeText(Now());
    }
    document->sequence = NextSequence(document->sequence.value_or(0));
    document->expires.clear();
    WriteDocuments(UpdateManager::ReleaseDocumentTree(*document), {latest}, keys, release.expiresDays);
    return latest.string();
}

std::vector<std::string> Resign(const std::string& outputFolder, const std::vector<std::string>& signingKeys,
                                const std::vector<std::string>& trustedKeys, int expiresDays) {
    CheckExpiresDays(expiresDays);
    if (signingKeys.empty()) {
        throw PublishError("--resign needs at least one --sign-key");
    }
    const std::vector<SigningKey> keys = LoadKeys(signingKeys);
    const UpdateManager::SignatureVerifier verifier(PublicKeys(keys, trustedKeys));
    // api/resources/TYPE/SKU/PLATFORM/latest
    std::vector<fs::path> documents;
    const fs::path root = (fs::path(outputFolder) / UpdateManager::kResourcesFolder).make_preferred();
    try {
        for (fs::recursive_directory_iterator it(root), end; it != end; ++it) {
            if (it.depth() == 3 && it->path().filename() == UpdateManager::kLatestSelector &&
                fs::is_regular_file(it->symlink_status())) {
                documents.push_back(it->path());
            }
        }
    } catch (const fs::filesystem_error& error) {
        throw PublishError("cannot read the published tree " + root.string() + ": " + error.code().message());
    }
    std::sort(documents.begin(), documents.end());
    // A document that an intruder changed, or whose files were swapped, must not come
    // out with a fresh signature; and one refusal leaves every document as it was.
    std::vector<ptree> checked;
    for (const fs::path& path : documents) {
        checked.push_back(ResignableDocument(outputFolder, path, verifier));
    }
    std::vector<std::string> written;
    for (std::size_t i = 0; i < documents.size(); ++i) {
        // The time the release was issued stays: a rollout's schedule counts from it.
        if (checked[i].get<std::string>("issued", "").empty()) {
            checked[i].put("issued", UpdateManager::UtcTimeText(Now()));
        }
        checked[i].put("sequence", NextSequence(PublishedSequence(documents[i])));
        WriteDocuments(checked[i], {documents[i]}, keys, expiresDays);
        written.push_back(documents[i].string());
    }
    return written;
}

std::string PublicKeyText(const std::string& keyFile) { return SigningKey(keyFile).PublicKeyText(); }

}  // namespace Korvane::Tools
