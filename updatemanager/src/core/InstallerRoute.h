#pragma once

#include "core/ProductDescription.h"
#include "core/ResourceComponent.h"
#include "model/ProductKey.h"

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// The ways to a release's installer, tried in order until one gives the file the
// release names: a patch from the installer kept from the product's last install (its
// base), the installer compressed for transport, the installer itself. Whatever way it
// came, the installer must have the release's size and SHA-256 before anything runs it.

enum class RouteKind { Patch, Compressed, Whole };

// "patch", "compressed installer", "installer" (for a component's file "compressed
// file", "file"): for log lines.
const char* RouteKindName(RouteKind kind, bool component = false);

// One way: the file it downloads (for Whole, the installer itself).
struct RouteStep {
    RouteKind kind = RouteKind::Whole;
    std::string url;
    std::uint64_t size = 0;
    std::string sha256;
    std::string base_sha256;  // the installer a patch applies to
    bool component = false;   // a way to a component's file rather than the installer
};

// The ways to the installer that `description` names: the first patch from the base
// whose SHA-256 is `baseSha256` (none when it is ""), the compressed installer, then
// the installer. Only the installer when the release names no SHA-256 and size of it,
// which alone tell whether a patched or decompressed file is the installer.
std::vector<RouteStep> InstallerRoute(const ProductDescription& description, const std::string& baseSha256);

// The same for a component's file, from the component kept from its last install.
std::vector<RouteStep> ComponentRoute(const ResourceComponent& component, const std::string& baseSha256);

// Where the file of a Patch or Compressed step is kept while it is fetched and decoded:
// beside the installer, named after it, the step's kind and the first 16 digits of the
// step's SHA-256, so that a file of another release is never taken for its rest.
boost::filesystem::path FetchedFilePath(const boost::filesystem::path& installerFile, const RouteStep& step);

// Whether `name` is the name of a file FetchedFilePath gives for `installerFile`, or of
// the file an installer is decoded into before it takes the installer's name.
bool IsRouteFileOf(const boost::filesystem::path& installerFile, const std::string& name);

// The installer kept from a product's last install: in the state folder,
// "base-<type>_<sku>" and its record "base-<type>_<sku>.json" (its SHA-256 and size).
struct InstallerBase {
    boost::filesystem::path file;
    boost::filesystem::path record;
};
// Empty paths without a state folder.
InstallerBase BaseOf(const std::string& stateFolder, const ProductKey& key);

// The file kept from the last install of a product's component of `kind`:
// "component-bases/<type>_<sku>/<kind>" in the state folder (the kind made safe, as
// SafeFileName does), and its record "<kind>.json". Empty paths without a state folder,
// or for a kind that cannot name a file.
InstallerBase ComponentBaseOf(const std::string& stateFolder, const ProductKey& key, const std::string& kind);

// The SHA-256 that the base's record names, when the base is a regular file of the
// recorded size; "" otherwise. It only picks a patch: decoding checks the file itself.
std::string RecordedBaseSha256(const InstallerBase& base);

// Keeps the installer at `installer`, verified as `sha256`, as the base: moved there
// (its folder made when missing), replacing the previous base, and recorded. False (logged) when it cannot be; no base
// is then left.
bool KeepAsBase(const InstallerBase& base, const boost::filesystem::path& installer, const std::string& sha256);

// What decoding a step's file gave: the installer made, with its MD5, or why not.
struct DecodedInstaller {
    bool made = false;
    std::string reason;  // one line for the log
    std::string md5;
};

// Makes the installer at `installer` (replaced only when made) from the whole file
// `fetched` of a Patch or Compressed step: a patch is applied to the base, whose
// SHA-256 is computed again from the mapping it is read through and must be the step's
// (a base that is a link is never opened); a compressed installer is decompressed. The
// file made must have `size` bytes and the SHA-256 `sha256`. Stops, unmade, as soon as
// `stop` is set. Any thread.
DecodedInstaller DecodeInstaller(const RouteStep& step, const boost::filesystem::path& fetched,
                                 const InstallerBase& base, const boost::filesystem::path& installer,
                                 std::uint64_t size, const std::string& sha256, const std::atomic<bool>& stop);

}  // namespace Korvane::UpdateManager
