/*
 * Computes SHA-256 digests through OpenSSL's EVP interface and compares them as hexadecimal text.
 * A null context_ marks a digest that failed or is finished: Update then does nothing and Finish
 * returns an empty string, so callers need to check only the final result.
 */
#include "download/Sha256.h"

#include <boost/filesystem/fstream.hpp>
#include <openssl/evp.h>

#include <algorithm>
#include <cctype>

namespace Korvane::UpdateManager {

namespace {

// As large as the file stream's buffer, so each read goes straight into the block.
constexpr std::size_t kBlockSize = 8192;

}  // namespace

void Sha256::ContextFree::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Sha256::Sha256() : context_(EVP_MD_CTX_new()) {
    if (context_ && EVP_DigestInit_ex(context_.get(), EVP_sha256(), nullptr) != 1) {
        context_.reset();
    }
}

Sha256::~Sha256() = default;

// Empty input is skipped, so data may be null when size is 0.
void Sha256::Update(const void* data, std::size_t size) {
    if (context_ && size > 0 && EVP_DigestUpdate(context_.get(), data, size) != 1) {
        context_.reset();
    }
}

std::string Sha256::Finish() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    const bool done = context_ && EVP_DigestFinal_ex(context_.get(), digest, &length) == 1;
    // Released on success too, so each object yields one digest.
    context_.reset();
    if (!done) {
        return std::string();
    }
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        // High half first: byte 0xAF becomes "af", and 32 bytes give 64 digits.
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0f];
    }
    return text;
}

std::string Sha256Hex(const std::string& bytes) {
    Sha256 digest;
    digest.Update(bytes.data(), bytes.size());
    return digest.Finish();
}

std::string FileSha256(const boost::filesystem::path& path) {
    boost::filesystem::ifstream file(path, std::ios::binary);
    if (!file) {
        return std::string();
    }
    Sha256 digest;
    char block[kBlockSize];
    // The last, partial read fails the stream but still holds bytes, hence the gcount test.
    while (file.read(block, sizeof(block)) || file.gcount() > 0) {
        digest.Update(block, static_cast<std::size_t>(file.gcount()));
    }
    if (file.bad()) {
        return std::string();
    }
    return digest.Finish();
}

// Only `text` may have capitals; `digest` must be lowercase, as Finish writes it. The length test
// comes first, which keeps std::equal within `digest` and makes the empty result of a failed
// digest match nothing.
bool SameSha256(const std::string& text, const std::string& digest) {
    return text.size() == 64 && digest.size() == 64 &&
           std::equal(text.begin(), text.end(), digest.begin(), [](char a, char b) {
               return std::isxdigit(static_cast<unsigned char>(a)) &&
                      std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

}  // namespace Korvane::UpdateManager
