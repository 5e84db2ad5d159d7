#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Korvane::Tools {

// Days until a signed document expires unless told otherwise.
constexpr int kDefaultExpiresDays = 30;

// Earlier installers a new one gets a patch from unless told otherwise.
constexpr int kDefaultDeltas = 3;

// What to publish: one release of one product.
struct Release {
    std::string outputFolder;
    std::string baseUrl;
    std::string sku;
    std::string version;
    std::string installer;  // path of the installer file
    std::string type = "soft";
    std::string platform = "windows";
    std::string name;          // default: the SKU
    std::string releaseNotes;  // path of an HTML fragment, optional
    std::string productPage;   // default: the base URL
    std::string platformMin;
    std::string platformMax;
    std::vector<std::pair<std::string, std::string>> components;  // kind, file
    // How clients run the installer: "inno" (written as no member at all, so that
    // documents read as before), "nsis", "msi" or "custom", which needs
    // `silentArguments` and is the only kind that takes them.
    std::string installerKind = "inno";
    std::optional<std::string> silentArguments;
    // Publish even when the version does not order after the published one (to
    // republish a version's files); clients that accepted a newer version refuse it.
    bool force = false;
    // Where the build goes: "" for the stable release; a schedule
    // ("HOURS:BASIS_POINTS,...") publishes it as the candidate rolled out by it (a new
    // salt: a new order of installs); `channel` as that channel's release.
    std::string rollout;
    std::string channel;
    // Without a version and installer, republishes the published document: `halt`
    // halts its candidate, `rollout` gives the candidate a new schedule (same salt, not
    // halted); with or without them, `revoke` adds versions that are never to be offered.
    bool halt = false;
    std::vector<std::string> revoke;
    // Where updaters report how their runs ended: an http(s) URL, or "off" to stop the
    // reports; unset keeps what the published document says. `reportSample`: the share
    // of installs that report, in basis points (default all, 10000).
    std::optional<std::string> report;
    std::optional<std::uint32_t> reportSample;
    std::vector<std::string> signingKeys;  // PEM Ed25519 private key files
    // Publish without signing keys also into a tree whose documents are signed.
    bool unsignedAllowed = false;
    int expiresDays = kDefaultExpiresDays;  // lifetime of signed documents
    // Patches from the installers of this many versions published before (0 to
    // kReleasePatchLimit), newest first.
    int deltas = kDefaultDeltas;
};

// A release that cannot be published; what() is the one-line reason.
class PublishError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Publishes a release into a static resources tree: copies the files under
// files/TYPE/SKU/PLATFORM/VERSION/ and writes api/resources/TYPE/SKU/PLATFORM/latest
// and .../VERSION (each file atomically), every file described by size, MD5 and
// SHA-256, the document naming its type, platform and SKU, and the installer's kind
// and silent arguments unless it is an Inno installer. Beside the installer it writes
// NAME.zst, the installer compressed for transport (listed as "compressed" when it is
// smaller), and NAME.from-VERSION.patch, a patch from the installer of each of the
// `deltas` newest versions published before (listed in "patches" with the SHA-256 of
// the installer it applies to when it is at most half the smaller of the installer and
// NAME.zst; removed otherwise). When patches were made and none was kept, a warning that
// the installer looks compressed goes to `warnings`. The build becomes the stable
// release, the candidate or a channel's release (see Release); what the published
// document offered besides is kept (a candidate only while it is newer than the
// stable release). Every document carries "issued" (now, or kept while a candidate's
// rollout runs on) and a "sequence" above the published one's and at least the Unix
// time. With signing keys the documents carry "expires" (expiresDays from now) and
// each gets its signature file "<document>.<SHA-256 of the document>.sig" (one line per
// key), written before the document; "latest" comes last. Returns the path of the
// "latest" document. Throws PublishError for a missing file, an unusable version,
// identifier, base URL, lifetime, signing key, installer kind, silent arguments,
// schedule, channel name or number of patches, a version that does not order after the one it replaces
// (the stable release, the channel's) or after the stable release (a candidate), a
// published document that cannot be read (these unless force), a candidate or
// channel without a published stable release, a revoked version published, no signing
// keys for a tree that holds signatures (unless unsignedAllowed), or an output folder
// that cannot be written.
std::string Publish(const Release& release, std::vector<std::string>* warnings = nullptr);

// Republishes the "latest" document of `release`'s type, SKU and platform with its
// candidate halted or given a new schedule, and the versions of `revoke` added; the
// rest of the document, and its "issued" time unless the schedule is new, stay.
// Signed, numbered and written as Publish writes. Returns its path. Throws PublishError
// for nothing to change, no readable published document, a halt or schedule without
// a candidate, or what Publish refuses of keys, lifetime and the output folder.
std::string Republish(const Release& release);

// Gives every published "latest" document below `outputFolder` a new "expires"
// (`expiresDays` from now) and its signature file by `signingKeys`, signature first;
// versions and files stay, old signature files too. A document is renewed only when
// its signature file verifies under the public half of a signing key or one of
// `trustedKeys` (base64 raw Ed25519 public keys), it lies in the folder of the type,
// SKU and platform it names, and every file it describes lies in the tree with its
// size and SHA-256; one that does not name its type, platform and SKU gets them from
// its folder. Every document is checked before any is written. Returns the paths of
// the documents. Throws PublishError for an unusable key or lifetime, no signing
// keys, a document that fails its checks or cannot be read, or a file that cannot be
// written.
std::vector<std::string> Resign(const std::string& outputFolder, const std::vector<std::string>& signingKeys,
                                const std::vector<std::string>& trustedKeys, int expiresDays);

// The UPDATER_TRUSTED_KEYS entry of the private key in `keyFile`. Throws PublishError
// for an unusable key file.
std::string PublicKeyText(const std::string& keyFile);

}  // namespace Korvane::Tools
