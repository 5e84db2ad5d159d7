#include "download/FileChecks.h"

#include "Log.h"

#include <boost/filesystem/operations.hpp>
#include <openssl/evp.h>

#include <memory>
#include <vector>

namespace Korvane::UpdateManager {

namespace {

constexpr std::size_t kBlockSize = 8192;

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};
using DigestContext = std::unique_ptr<EVP_MD_CTX, DigestFree>;

// The algorithms a download may be checked with.
const EVP_MD* Algorithm(const std::string& name) {
    static const std::map<std::string, const EVP_MD* (*)()> table{{"md5", EVP_md5}};
    const auto found = table.find(name);
    return found == table.end() ? nullptr : found->second();
}

std::string LowercaseHex(const unsigned char* bytes, unsigned int length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

}  // namespace

std::uint64_t FileSize(const boost::filesystem::path& path) {
    const std::optional<Platform::FileFacts> facts = Platform::RegularFileFacts(path.string());
    return facts ? facts->size : 0;
}

std::string FileMd5(const boost::filesystem::path& path) {
    Platform::NoFollowFile file;
    if (!file.Open(path.string(), Platform::FileAccess::Read)) {
        return std::string();
    }
    const std::optional<Digests> digests = ReadDigests(file, {"md5"});
    return digests ? digests->at("md5") : std::string();
}

std::optional<Digests> ReadDigests(Platform::NoFollowFile& file, const std::vector<std::string>& names) {
    std::vector<DigestContext> contexts;
    for (const std::string& name : names) {
        const EVP_MD* algorithm = Algorithm(name);
        contexts.emplace_back(EVP_MD_CTX_new());
        if (algorithm == nullptr || !contexts.back() ||
            EVP_DigestInit_ex(contexts.back().get(), algorithm, nullptr) != 1) {
            return std::nullopt;
        }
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
        for (DigestContext& context : contexts) {
            if (EVP_DigestUpdate(context.get(), block, static_cast<std::size_t>(count)) != 1) {
                return std::nullopt;
            }
        }
    }
    Digests digests;
    for (std::size_t i = 0; i < names.size(); ++i) {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned int length = 0;
        if (EVP_DigestFinal_ex(contexts[i].get(), digest, &length) != 1) {
            return std::nullopt;
        }
        digests[names[i]] = LowercaseHex(digest, length);
    }
    return digests;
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
    boost::filesystem::remove_all(path, error);
    if (error) {
        Log("download", LOG_WARNING, "Cannot remove ", path.string(), ", which is not a regular file: ",
            error.message());
    } else {
        Log("download", LOG_WARNING, "Removed ", path.string(), ", which is not a regular file");
    }
    return false;
}

}  // namespace Korvane::UpdateManager
