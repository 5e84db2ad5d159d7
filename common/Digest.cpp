/*
 * Wraps an OpenSSL digest context in a small state machine held in one flag, failed_. Reset clears
 * it when initialisation succeeds, Update feeds bytes only while it is clear, and Hex leaves it
 * set whatever the outcome, so a second Hex without a Reset yields an empty text.
 */
#include "Digest.h"

#include <openssl/evp.h>

namespace Korvane::UpdateManager {

namespace {

const EVP_MD* AlgorithmOf(DigestAlgorithm algorithm) {
    switch (algorithm) {
    case DigestAlgorithm::Sha256:
        return EVP_sha256();
    case DigestAlgorithm::Md5:
        break;
    }
    return EVP_md5();
}

}  // namespace

std::string LowercaseHex(const unsigned char* bytes, std::size_t length) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    for (std::size_t i = 0; i < length; ++i) {
        // High half first: byte 0x3a becomes "3a".
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0x0f];
    }
    return text;
}

void Digest::ContextFree::operator()(evp_md_ctx_st* context) const { EVP_MD_CTX_free(context); }

Digest::Digest(DigestAlgorithm algorithm) : algorithm_(algorithm), context_(EVP_MD_CTX_new()) { Reset(); }

Digest::~Digest() = default;

void Digest::Reset() {
    // A null context counts as a failure too, which keeps Update and Hex from handing it to
    // OpenSSL.
    failed_ = !context_ || EVP_DigestInit_ex(context_.get(), AlgorithmOf(algorithm_), nullptr) != 1;
}

void Digest::Update(const void* data, std::size_t size) {
    if (!failed_ && size > 0) {
        failed_ = EVP_DigestUpdate(context_.get(), data, size) != 1;
    }
}

std::string Digest::Hex() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (failed_ || EVP_DigestFinal_ex(context_.get(), digest, &length) != 1) {
        failed_ = true;
        return std::string();
    }
    failed_ = true;  // finished: nothing more may be added before Reset
    return LowercaseHex(digest, length);
}

}  // namespace Korvane::UpdateManager
