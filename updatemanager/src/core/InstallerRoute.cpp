/*
 * Plans the ways to get an installer or component file, turns a fetched patch or compressed file
 * into it, and keeps files as bases for later patches. RecordedBaseSha256 supplies the hash that
 * picks a patch for the route; DecodeInstaller then decodes the fetched file through a sink that
 * writes and hashes in one pass, and renames the result into place once its SHA-256 matches.
 * KeepAsBase moves a file into the state folder and writes the record that the next
 * RecordedBaseSha256 reads. The functions share no state in memory; what passes between them is
 * arguments and files on disk.
 */
#include "core/InstallerRoute.h"

#include "BoundedJson.h"
#include "Digest.h"
#include "DurableFile.h"
#include "Log.h"
#include "PortableFileName.h"
#include "Sha256.h"
#include "Utf8Paths.h"
#include "core/SafeFileName.h"
#include "delta/PatchApplier.h"
#include "delta/ZstdStreamDecoder.h"
#include "platform/MappedFile.h"
#include "platform/NoFollowFile.h"

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <algorithm>
#include <optional>
#include <sstream>

namespace Korvane::UpdateManager {

namespace fs = boost::filesystem;

namespace {

constexpr const char* kChannel = "update_manager";

// A base's record holds two short members; anything larger was not written here.
constexpr std::size_t kBaseRecordLimit = 4096;
// Bytes read from a fetched file, and written to the installer, at a time.
constexpr std::size_t kChunkBytes = std::size_t(1) << 20;

// Every kind but Patch gets ".zst-", Whole included, so this is meaningful only for a step whose
// file has to be decoded.
const char* FetchedSuffix(RouteKind kind) { return kind == RouteKind::Patch ? ".patch-" : ".zst-"; }

const char* const kDecodingSuffix = ".decoding";

// The installer's bytes as they are made: written to the file, hashed on the way.
class InstallerSink : public ByteSink {
public:
    explicit InstallerSink(Platform::NoFollowFile& file) : file_(file) { buffer_.reserve(kChunkBytes); }

    // True can mean that the bytes are only buffered: the file is written once at least 1 MiB has
    // gathered, so a write error may show up in a later call, and the last bytes need a Flush of
    // their own. The digests cover what was passed in, whether or not it has reached the file.
    bool Write(const std::uint8_t* data, std::size_t size) override {
        md5_.Update(data, size);
        sha256_.Update(data, size);
        buffer_.insert(buffer_.end(), data, data + size);
        return buffer_.size() < kChunkBytes || Flush();
    }
    bool Flush() {
        // An empty buffer counts as success without touching the file, so flushing right after a
        // full write does no harm.
        const bool written = buffer_.empty() || file_.Write(reinterpret_cast<const char*>(buffer_.data()), buffer_.size());
        buffer_.clear();
        return written;
    }
    std::string Md5() { return md5_.Hex(); }
    std::string Sha256() { return sha256_.Hex(); }

private:
    Platform::NoFollowFile& file_;
    std::vector<std::uint8_t> buffer_;
    Digest md5_{DigestAlgorithm::Md5};
    Digest sha256_{DigestAlgorithm::Sha256};
};

// Feeds the file at `fetched` to `decoder` (a PatchApplier or a ZstdStreamDecoder) and
// finishes it; the reason of a failure, or "".
template <typename Decoder>
std::string Feed(const fs::path& fetched, Decoder& decoder, const std::atomic<bool>& stop) {
    Platform::NoFollowFile in;
    if (!in.Open(fetched.string(), Platform::FileAccess::Read)) {
        return "cannot open " + fetched.string();
    }
    std::vector<char> chunk(kChunkBytes);
    for (;;) {
        // Checked before each read, so a stop waits for at most one chunk of 1 MiB to be read and
        // decoded.
        if (stop.load()) {
            return "stopped";
        }
        const std::int64_t count = in.Read(chunk.data(), chunk.size());
        if (count < 0) {
            return "cannot read " + fetched.string();
        }
        if (count == 0) {
            break;
        }
        if (!decoder.Push(reinterpret_cast<const std::uint8_t*>(chunk.data()), static_cast<std::size_t>(count))) {
            return std::string(DeltaErrorName(decoder.Error())) + ": " + decoder.Reason();
        }
    }
    // Reaching the end of the file is not yet success: the decoder must also accept that its input
    // ends here.
    if (!decoder.Finish()) {
        return std::string(DeltaErrorName(decoder.Error())) + ": " + decoder.Reason();
    }
    return std::string();
}

// Decodes `fetched` into `sink`; the reason of a failure, or "".
std::string Decode(const RouteStep& step, const fs::path& fetched, const InstallerBase& base, std::uint64_t size,
                   InstallerSink& sink, const std::atomic<bool>& stop) {
    // A compressed file needs no base, so base is neither opened nor checked on this way.
    if (step.kind == RouteKind::Compressed) {
        ZstdStreamDecoder decoder(size, sink);
        return Feed(fetched, decoder, stop);
    }
    const std::string kept = step.component ? "the kept file " : "the kept installer ";
    Platform::MappedFile mapped;
    if (base.file.empty() || !mapped.Open(base.file.string())) {
        return kept + base.file.string() + " cannot be read (missing, not a plain file)";
    }
    // Hashed as it is read from now on: a file changed after its record was written
    // is not the one the patch was made from.
    Digest digest(DigestAlgorithm::Sha256);
    digest.Update(mapped.Data(), mapped.Size());
    if (!SameSha256(step.base_sha256, digest.Hex())) {
        return kept + base.file.string() + " changed since it was kept";
    }
    // The applier works on the very mapping that was hashed above, and mapped must stay open until
    // Feed returns. Opening the file a second time would lose the link between the check and the
    // bytes used.
    PatchApplier applier({mapped.Data(), mapped.Size()}, size, sink);
    return Feed(fetched, applier, stop);
}

}  // namespace

const char* RouteKindName(RouteKind kind, bool component) {
    switch (kind) {
    case RouteKind::Patch:
        return "patch";
    case RouteKind::Compressed:
        return component ? "compressed file" : "compressed installer";
    case RouteKind::Whole:
        break;
    }
    return component ? "file" : "installer";
}

namespace {

// The ways to the file at `permalink` with `size` and `sha256` (see InstallerRoute).
std::vector<RouteStep> TransportRoute(const std::string& permalink, std::uint64_t size, const std::string& sha256,
                                      const std::optional<ReleaseTransportFile>& compressed,
                                      const std::vector<ReleaseTransportFile>& patches, const std::string& baseSha256,
                                      bool component) {
    // Steps are added in the order they are to be tried. With a size, a SHA-256, a matching patch
    // and a compressed file the route is Patch, Compressed, Whole; with size 0 it is Whole alone.
    // Whole is added without a condition, so a route is never empty.
    std::vector<RouteStep> route;
    if (!sha256.empty() && size > 0) {
        if (!baseSha256.empty()) {
            const auto patch = std::find_if(patches.begin(), patches.end(), [&](const ReleaseTransportFile& file) {
                return SameSha256(file.base_sha256, baseSha256);
            });
            if (patch != patches.end()) {
                route.push_back(
                    {RouteKind::Patch, patch->permalink, patch->size, patch->sha256, patch->base_sha256, component});
            }
        }
        if (compressed) {
            route.push_back({RouteKind::Compressed, compressed->permalink, compressed->size, compressed->sha256, "",
                             component});
        }
    }
    route.push_back({RouteKind::Whole, permalink, size, sha256, "", component});
    return route;
}

}  // namespace

std::vector<RouteStep> InstallerRoute(const ProductDescription& description, const std::string& baseSha256) {
    return TransportRoute(description.permalink, description.size, description.sha256, description.compressed,
                          description.patches, baseSha256, false);
}

std::vector<RouteStep> ComponentRoute(const ResourceComponent& component, const std::string& baseSha256) {
    return TransportRoute(component.permalink, component.size, component.sha256, component.compressed,
                          component.patches, baseSha256, true);
}

fs::path FetchedFilePath(const fs::path& installerFile, const RouteStep& step) {
    fs::path path = installerFile;
    // For "setup.exe" and a patch whose SHA-256 starts with 0123456789abcdef this gives
    // "setup.exe.patch-0123456789abcdef". A shorter hash would give a shorter name, which
    // IsRouteFileOf does not recognise; keep the suffixes and the 16 digits the same in both.
    path += FetchedSuffix(step.kind) + step.sha256.substr(0, 16);
    return path;
}

bool IsRouteFileOf(const fs::path& installerFile, const std::string& name) {
    const std::string installer = installerFile.filename().string();
    // A name shorter than the installer's compares unequal too, so the substr below never starts
    // past the end.
    if (name.compare(0, installer.size(), installer) != 0) {
        return false;
    }
    const std::string rest = name.substr(installer.size());
    if (rest == kDecodingSuffix) {
        return true;
    }
    for (const RouteKind kind : {RouteKind::Patch, RouteKind::Compressed}) {
        const std::string suffix = FetchedSuffix(kind);
        // The length must match exactly: one digit more or less after the suffix makes it some
        // other file. Both letter cases are accepted because FetchedFilePath copies the digits as
        // the release wrote them.
        if (rest.size() == suffix.size() + 16 && rest.compare(0, suffix.size(), suffix) == 0 &&
            rest.find_first_not_of("0123456789abcdefABCDEF", suffix.size()) == std::string::npos) {
            return true;
        }
    }
    return false;
}

InstallerBase BaseOf(const std::string& stateFolder, const ProductKey& key) {
    // Empty paths stand for "no base": RecordedBaseSha256, KeepAsBase and the patch decoding each
    // test base.file for it.
    if (stateFolder.empty()) {
        return {};
    }
    const std::string name = "base-" + SafeFileName(key.type + "_" + key.sku);
    return {fs::path(stateFolder) / name, fs::path(stateFolder) / (name + ".json")};
}

InstallerBase ComponentBaseOf(const std::string& stateFolder, const ProductKey& key, const std::string& kind) {
    if (stateFolder.empty() || !FileNameProblem(kind).empty()) {
        return {};
    }
    // A folder for each product keeps components of the same kind in different products from
    // overwriting one another.
    const fs::path folder = fs::path(stateFolder) / "component-bases" / SafeFileName(key.type + "_" + key.sku);
    const std::string name = SafeFileName(kind);
    return {folder / name, folder / (name + ".json")};
}

std::string RecordedBaseSha256(const InstallerBase& base) {
    if (base.file.empty()) {
        return std::string();
    }
    Platform::NoFollowFile file;
    if (!file.Open(base.record.string(), Platform::FileAccess::Read)) {
        return std::string();
    }
    // One byte more than the limit, so that an oversized record is noticed by a read of 4097 bytes
    // instead of being cut to 4096 and parsed.
    std::string text(kBaseRecordLimit + 1, '\0');
    const std::int64_t length = file.Read(text.data(), text.size());
    if (length <= 0 || static_cast<std::size_t>(length) > kBaseRecordLimit) {
        return std::string();
    }
    text.resize(static_cast<std::size_t>(length));
    try {
        boost::property_tree::ptree record;
        ReadJsonText(text, record);
        const std::optional<Platform::FileFacts> facts = Platform::RegularFileFacts(base.file.string());
        // A missing or malformed member makes get throw, which the catch below turns into "no
        // base", the same result as a size that differs.
        if (facts && facts->size == record.get<std::uint64_t>("size")) {
            return record.get<std::string>("sha256");
        }
    } catch (const std::exception&) {
        // an unreadable record names no base
    }
    return std::string();
}

bool KeepAsBase(const InstallerBase& base, const fs::path& installer, const std::string& sha256) {
    if (base.file.empty()) {
        return false;
    }
    boost::system::error_code error;
    // The record goes first: a kill half-way leaves no record that names another file.
    fs::remove(SystemPath(base.record), error);
    // Taken before the move, since nothing is left at this path afterwards; the size goes into the
    // record. From here on each step runs only while failure is empty, so the first reason is the
    // one logged.
    const std::optional<Platform::FileFacts> facts = Platform::RegularFileFacts(installer.string());
    std::string failure = error ? error.message() : !facts ? "not a plain file" : std::string();
    if (failure.empty()) {
        fs::create_directories(SystemPath(base.file.parent_path()), error);
        failure = error ? error.message() : std::string();
    }
    if (failure.empty()) {
        fs::rename(SystemPath(installer), SystemPath(base.file), error);
        failure = error ? error.message() : std::string();
    }
    if (failure.empty()) {
        boost::property_tree::ptree record;
        record.put("sha256", sha256);
        record.put("size", facts->size);
        std::ostringstream text;
        boost::property_tree::write_json(text, record);
        // Written last, when the file it describes is already in place. A kill before this leaves
        // a base without a record, which RecordedBaseSha256 treats as none.
        failure = ReplaceFileDurably(base.record.string(), text.str());
    }
    if (failure.empty()) {
        return true;
    }
    Log(kChannel, LOG_WARNING, "Cannot keep ", installer.string(), " as the base of later patches (", failure, ")");
    // Its record is gone or was not written, so the file is of no use, be it the previous base or
    // the one just moved in.
    fs::remove(SystemPath(base.file), error);
    return false;
}

DecodedInstaller DecodeInstaller(const RouteStep& step, const fs::path& fetched, const InstallerBase& base,
                                 const fs::path& installer, std::uint64_t size, const std::string& sha256,
                                 const std::atomic<bool>& stop) {
    DecodedInstaller result;
    fs::path decoding = installer;
    decoding += kDecodingSuffix;
    boost::system::error_code error;
    // A file left by a run that was killed would stand in the way of CreateNew. A failed removal
    // is not examined here, as the open then reports the trouble.
    fs::remove(SystemPath(decoding), error);
    Platform::NoFollowFile out;
    if (!out.Open(decoding.string(), Platform::FileAccess::CreateNew)) {
        result.reason = "cannot create " + decoding.string();
        return result;
    }
    InstallerSink sink(out);
    result.reason = Decode(step, fetched, base, size, sink, stop);
    // Flush writes the tail that never filled the buffer, and Sync comes before the rename so that
    // the installer's name does not end up on data still missing from the disk after a crash.
    if (result.reason.empty() && !(sink.Flush() && out.Sync())) {
        result.reason = "cannot write " + decoding.string();
    }
    // Closed on success and failure alike, before the rename or removal below, which Windows can
    // refuse for an open file.
    out.Close();
    // The hash was gathered while writing, so the file is not read a second time.
    if (result.reason.empty() && !SameSha256(sha256, sink.Sha256())) {
        result.reason = std::string("the ") + RouteKindName(step.kind, step.component) +
                        " makes a file of another SHA-256 than the release's " +
                        (step.component ? "file" : "installer");
    }
    if (result.reason.empty()) {
        // Until this point a file already at installer is untouched; the decoding name lies in the
        // same folder, so the rename stays on one volume.
        fs::rename(SystemPath(decoding), SystemPath(installer), error);
        if (error) {
            result.reason = "cannot rename " + decoding.string() + " (" + error.message() + ")";
        }
    }
    // Every failure after the file was created ends here, a failed rename too, so no partial file
    // stays behind. The fetched file is left as it is.
    if (!result.reason.empty()) {
        fs::remove(SystemPath(decoding), error);
        return result;
    }
    result.made = true;
    result.md5 = sink.Md5();
    return result;
}

}  // namespace Korvane::UpdateManager
