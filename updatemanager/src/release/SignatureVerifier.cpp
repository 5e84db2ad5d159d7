/*
 * Loads the trusted keys once in the constructor; Verify then tries each decoded signature line
 * against each key until one pair matches. Bad keys and bad lines are dropped along the way, and
 * with no usable key or no usable line the answer is false.
 */
#include "release/SignatureVerifier.h"

#include "Log.h"
#include "release/Base64.h"

#include <openssl/evp.h>

#include <sstream>

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "update_manager";
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kSignatureSize = 64;

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

void SignatureVerifier::KeyFree::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }

SignatureVerifier::SignatureVerifier(const std::vector<std::string>& keys) {
    for (const std::string& text : keys) {
        const std::optional<std::string> raw = Base64Decode(text, kKeySize);
        EVP_PKEY* key = raw ? EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                          reinterpret_cast<const unsigned char*>(raw->data()),
                                                          raw->size())
                            : nullptr;
        if (key == nullptr) {
            Log(kChannel, LOG_ERROR, "Trusted key '", text, "' is not a base64 Ed25519 public key; not used");
            continue;
        }
        // The list entry owns the key from here and frees it through KeyFree.
        keys_.emplace_back(key);
    }
}

SignatureVerifier::~SignatureVerifier() = default;

bool SignatureVerifier::Verify(const std::string& document, const std::string& signatures) const {
    // The context is local to the call, as an attempt changes it; a shared one would break
    // concurrent calls.
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    if (!context) {
        return false;
    }
    std::istringstream lines(signatures);
    std::string line;
    while (std::getline(lines, line)) {
        // getline drops only the '\n', so the '\r' of a Windows line end would otherwise reach the
        // decoder.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        const std::optional<std::string> signature = Base64Decode(line, kSignatureSize);
        if (!signature) {
            continue;
        }
        for (const auto& key : keys_) {
            // The context still holds the previous attempt, so it is cleared first. Ed25519 hashes
            // internally: no digest is named and the whole document goes in one call. OpenSSL may
            // return negative values for errors, hence the comparison with 1.
            EVP_MD_CTX_reset(context.get());
            if (EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, key.get()) == 1 &&
                EVP_DigestVerify(context.get(), reinterpret_cast<const unsigned char*>(signature->data()),
                                 signature->size(), reinterpret_cast<const unsigned char*>(document.data()),
                                 document.size()) == 1) {
                return true;
            }
        }
    }
    return false;
}

}  // namespace Korvane::UpdateManager
