/*
 * Reads files for the checks made on a download. ReadFileBlocks holds the one read loop, and
 * FileMd5 feeds its blocks to a Digest. Errors come back as plain values, so a FileSize of 0 may
 * mean an empty file or an unreadable one.
 */
#include "download/FileChecks.h"

#include "download/Digest.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>

#include <algorithm>

namespace Korvane::UpdateManager {

namespace {

constexpr std::size_t kBlockSize = 8192;

}  // namespace

std::uint64_t FileSize(const boost::filesystem::path& path) {
    boost::system::error_code error;
    const std::uintmax_t size = boost::filesystem::file_size(path, error);
    // On error file_size returns the largest uintmax_t, which would otherwise pass for a huge
    // file.
    return error ? 0 : static_cast<std::uint64_t>(size);
}

bool ReadFileBlocks(const boost::filesystem::path& path, const std::function<bool(const char*, std::size_t)>& use,
                    std::uint64_t length) {
    boost::filesystem::ifstream file(path, std::ios::binary);
    if (!file) {
        return false;
    }
    const bool toTheEnd = length == std::numeric_limits<std::uint64_t>::max();
    // A request as large as the stream's buffer is read straight into `block`.
    char block[kBlockSize];
    std::uint64_t left = length;
    while (left > 0) {
        // A length of 10000 is read as 8192 and then 1808 bytes.
        const auto wanted = static_cast<std::streamsize>(std::min<std::uint64_t>(left, sizeof(block)));
        file.read(block, wanted);
        const std::streamsize got = file.gcount();
        if (got > 0) {
            if (!use(block, static_cast<std::size_t>(got))) {
                return false;
            }
            left -= static_cast<std::uint64_t>(got);
        }
        if (got < wanted) {
            // A short read means the end of the file or an error. The end is a success only when
            // no length was asked for.
            return toTheEnd && !file.bad();
        }
    }
    return true;
}

std::string FileMd5(const boost::filesystem::path& path) {
    Digest digest(DigestAlgorithm::Md5);
    const bool read =
        ReadFileBlocks(path, [&digest](const char* data, std::size_t size) {
            digest.Update(data, size);
            return true;
        });
    // A digest of only part of the file is dropped.
    return read ? digest.Hex() : std::string();
}

}  // namespace Korvane::UpdateManager
