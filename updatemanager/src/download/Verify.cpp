// The check of a downloaded file: announced size, expected MD5, and the expected
// SHA-256 and size when they are known.
#include "download/BackgroundDownloader.h"

#include "FileChecks.h"
#include "Log.h"
#include "LogText.h"
#include "Sha256.h"

#include <boost/algorithm/string/predicate.hpp>

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "download";

// The digest of the file at `path` by `algorithm`: taken from `written` (the digests of
// the bytes written) when it is there, else read from disk by `readFile`.
std::string DigestOf(DigestAlgorithm algorithm, const std::map<DigestAlgorithm, std::string>& written,
                     const boost::filesystem::path& path, const char* name,
                     std::string (*readFile)(const boost::filesystem::path&)) {
    const auto found = written.find(algorithm);
    if (found != written.end()) {
        return found->second;
    }
    Log(kChannel, LOG_DEBUG, name, " of ", path.string(), " read from disk");
    return readFile(path);
}

// Why the file at `path` is not the one `item` expects by size and SHA-256; "" when it is.
std::string SignedFileMismatch(const DownloadItem& item, const boost::filesystem::path& path,
                               const std::map<DigestAlgorithm, std::string>& written) {
    if (item.expectedSize < 0 || FileSize(path) != static_cast<std::uint64_t>(item.expectedSize)) {
        return "size mismatch for " + path.string();
    }
    if (!SameSha256(item.expectedSha256, DigestOf(DigestAlgorithm::Sha256, written, path, "SHA-256", FileSha256))) {
        return "SHA-256 mismatch for " + path.string();
    }
    return std::string();
}

}  // namespace

DownloadStatus BackgroundDownloader::Verify(const DownloadItem& item, int index, const boost::filesystem::path& path,
                                            const std::map<DigestAlgorithm, std::string>& written) {
    DownloadStatus result = DownloadStatus::Complete;
    if (expectedTotal_ <= 0) {
        Log(kChannel, LOG_ERROR, "Invalid expected size for ", item.destination, " (", expectedTotal_, ")");
    } else {
        currentPosition_ = static_cast<std::int64_t>(FileSize(path));
        if (currentPosition_ != expectedTotal_) {
            Log(kChannel, LOG_ERROR, "The size of ", path.string(), " is ", currentPosition_, " while ", expectedTotal_,
                " is expected");
            result = DownloadStatus::Error;
        }
    }

    mismatch_.clear();
    if (!item.expectedSha256.empty()) {
        mismatch_ = SignedFileMismatch(item, path, written);
        if (!mismatch_.empty()) {
            Log(kChannel, LOG_ERROR, "Refused download: ", mismatch_);
            result = DownloadStatus::Error;
        }
    }

    const bool listed = index >= 0 && static_cast<std::size_t>(index) < checksums_.size();
    checksum_.clear();
    if (listed) {
        checksums_[index].clear();
    }
    if (!item.expectedChecksum.empty()) {
        std::string& recorded = listed ? checksums_[index] : checksum_;
        recorded = DigestOf(DigestAlgorithm::Md5, written, path, "Checksum", FileMd5);
        Log(kChannel, LOG_DEBUG, "Checksum : '", recorded, "'. Expected: '", LogText(item.expectedChecksum), "'");
        if (recorded != item.expectedChecksum) {
            Log(kChannel, LOG_ERROR, "Bad checksum for ", path.string());
            result = DownloadStatus::Error;
        }
    } else if (!item.expectedSha256.empty()) {
        // The SHA-256 above vouches for the file.
    } else if (boost::algorithm::istarts_with(item.url, "https://")) {
        Log(kChannel, LOG_WARNING, "No expected checksum for ", path.string(), ". Can't verify download.");
    } else {
        // Only TLS vouches for a file nobody can check: over plain http anyone on the
        // way could have replaced what is about to be run.
        Log(kChannel, LOG_ERROR, "No expected checksum for ", path.string(),
            ". Can't verify download fetched over plain http; refused.");
        result = DownloadStatus::Error;
    }
    fileRefused_ = result == DownloadStatus::Error;
    return result;
}

}  // namespace Korvane::UpdateManager
