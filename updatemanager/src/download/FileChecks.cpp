#include "download/FileChecks.h"

#include <boost/filesystem/fstream.hpp>
#include <boost/filesystem/operations.hpp>
#include <openssl/evp.h>

#include <memory>

namespace Korvane::UpdateManager {

namespace {

constexpr std::size_t kBlockSize = 8192;

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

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
    boost::system::error_code error;
    const std::uintmax_t size = boost::filesystem::file_size(path, error);
    return error ? 0 : static_cast<std::uint64_t>(size);
}

std::string FileMd5(const boost::filesystem::path& path) {
    boost::filesystem::ifstream file(path, std::ios::binary);
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (!file || !context || EVP_DigestInit_ex(context.get(), EVP_md5(), nullptr) != 1) {
        return std::string();
    }
    // A request as large as the stream's buffer is read straight into `block`.
    char block[kBlockSize];
    while (file.read(block, sizeof(block)) || file.gcount() > 0) {
        if (EVP_DigestUpdate(context.get(), block, static_cast<std::size_t>(file.gcount())) != 1) {
            return std::string();
        }
    }
    if (file.bad()) {
        return std::string();
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_DigestFinal_ex(context.get(), digest, &length) != 1) {
        return std::string();
    }
    return LowercaseHex(digest, length);
}

}  // namespace Korvane::UpdateManager
