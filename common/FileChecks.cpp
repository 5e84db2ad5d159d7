/*
 * Examines and digests files without following links. ReadFileBlocks is the general streaming
 * loop, and FileMd5 feeds its blocks to a Digest; ReadDigests has a loop of its own over a handle
 * the caller opened, giving the same bytes to several digests. Failures come back as 0, an empty
 * text, false or an empty optional. RegularFileOrRemoved is the one function here that changes the
 * disk.
 */
#include "FileChecks.h"

#include "Digest.h"
#include "Log.h"
#include "Utf8Paths.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <map>
#include <memory>
#include <vector>

namespace Korvane::UpdateManager {

namespace {

constexpr std::size_t kBlockSize = 65536;

// The algorithms a download may be checked with, by their names in descriptions.
std::optional<DigestAlgorithm> AlgorithmNamed(const std::string& name) {
    // Names must match exactly: "MD5" is not found.
    static const std::map<std::string, DigestAlgorithm> table{{"md5", DigestAlgorithm::Md5},
                                                              {"sha256", DigestAlgorithm::Sha256}};
    const auto found = table.find(name);
    return found == table.end() ? std::nullopt : std::optional<DigestAlgorithm>(found->second);
}

}  // namespace

std::uint64_t FileSize(const boost::filesystem::path& path) {
    const std::optional<Platform::FileFacts> facts = Platform::RegularFileFacts(path.string());
    return facts ? facts->size : 0;
}

std::optional<std::string> FileStart(const boost::filesystem::path& path, std::size_t size) {
    Platform::NoFollowFile file;
    if (!file.Open(path.string(), Platform::FileAccess::Read)) {
        return std::nullopt;
    }
    // The full size is allocated up front, even for a shorter file, so callers should pass a
    // modest limit.
    std::string text(size, '\0');
    std::size_t filled = 0;
    // A read may deliver less than was asked for, so the loop goes on until the text is full or a
    // read returns 0 at the end of the file.
    while (filled < size) {
        const std::int64_t got = file.Read(text.data() + filled, size - filled);
        if (got < 0) {
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        filled += static_cast<std::size_t>(got);
    }
    text.resize(filled);
    return text;
}

bool ReadFileBlocks(const boost::filesystem::path& path, const std::function<bool(const char*, std::size_t)>& use,
                    std::uint64_t length) {
    Platform::NoFollowFile file;
    if (!file.Open(path.string(), Platform::FileAccess::Read)) {
        return false;
    }
    // The largest value stands for "no limit". Reaching the end of the file is then a success,
    // whereas with an explicit length a file that ends early is a failure.
    const bool toTheEnd = length == std::numeric_limits<std::uint64_t>::max();
    char block[kBlockSize];
    std::uint64_t left = length;
    while (left > 0) {
        // For a length of 100000 the first read asks for 65536 bytes and, if it is filled, the
        // second for 34464.
        const std::int64_t got = file.Read(block, static_cast<std::size_t>(std::min<std::uint64_t>(left, sizeof(block))));
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            return toTheEnd;
        }
        if (!use(block, static_cast<std::size_t>(got))) {
            return false;
        }
        left -= static_cast<std::uint64_t>(got);
    }
    return true;
}

std::string FileMd5(const boost::filesystem::path& path) {
    Digest digest(DigestAlgorithm::Md5);
    const bool read = ReadFileBlocks(path, [&digest](const char* data, std::size_t size) {
        digest.Update(data, size);
        return true;
    });
    // After a failed read the digest covers just part of the file, so it is dropped.
    return read ? digest.Hex() : std::string();
}

std::optional<Digests> ReadDigests(Platform::NoFollowFile& file, const std::vector<std::string>& names) {
    std::vector<std::unique_ptr<Digest>> digests;
    for (const std::string& name : names) {
        // Names are resolved before any reading, so an unknown one leaves the file's position
        // where it was.
        const std::optional<DigestAlgorithm> algorithm = AlgorithmNamed(name);
        if (!algorithm) {
            return std::nullopt;
        }
        digests.push_back(std::make_unique<Digest>(*algorithm));
    }
    char block[kBlockSize];
    for (;;) {
        const std::int64_t count = file.Read(block, sizeof(block));
        if (count < 0) {
            return std::nullopt;
        }
        if (count == 0) {
            break;
        }
        for (const std::unique_ptr<Digest>& digest : digests) {
            digest->Update(block, static_cast<std::size_t>(count));
        }
    }
    Digests result;
    for (std::size_t i = 0; i < names.size(); ++i) {
        // digests[i] belongs to names[i]. A name listed twice is computed twice and stored once,
        // with the same value.
        result[names[i]] = digests[i]->Hex();
        // An empty text means the library failed; one such digest voids the whole result, so the
        // caller need not look for gaps.
        if (result[names[i]].empty()) {
            return std::nullopt;
        }
    }
    return result;
}

bool RegularFileOrRemoved(const boost::filesystem::path& path) {
    switch (Platform::EntryKindOf(path.string())) {
    case Platform::EntryKind::RegularFile:
        return true;
    case Platform::EntryKind::Missing:
        return false;
    case Platform::EntryKind::Other:
        break;
    }
    // remove_all removes a link itself, never what it points at.
    boost::system::error_code error;
    boost::filesystem::remove_all(SystemPath(path), error);
    if (error) {
        Log("download", LOG_WARNING, "Cannot remove ", path.string(), ", which is not a regular file: ",
            error.message());
    } else {
        Log("download", LOG_WARNING, "Removed ", path.string(), ", which is not a regular file");
    }
    // False whether or not the removal worked: the answer says that there is no regular file to
    // use, not that the path is free.
    return false;
}

}  // namespace Korvane::UpdateManager
