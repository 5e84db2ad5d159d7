#pragma once

#include <cstdint>
#include <memory>
#include <string>

struct evp_pkey_st;

namespace Korvane::Tools {

// An Ed25519 private key that signs releases, read from a PEM file as
// `openssl genpkey -algorithm ed25519` writes it.
class SigningKey {
public:
    // Largest key file read.
    static constexpr std::uintmax_t kMaxFileSize = 65536;

    // Reads the key at `path`. Throws PublishError when the file is missing, larger
    // than kMaxFileSize, readable by anyone but its owner (as ssh refuses such keys),
    // or not a PEM Ed25519 private key.
    explicit SigningKey(const std::string& path);
    ~SigningKey();
    SigningKey(SigningKey&&) noexcept;
    SigningKey& operator=(SigningKey&&) noexcept;

    // The base64 Ed25519 signature (64 bytes) of exactly `bytes`. Throws PublishError
    // when OpenSSL fails.
    std::string Sign(const std::string& bytes) const;
    // The base64 text of the raw 32-byte public key: an entry of UPDATER_TRUSTED_KEYS.
    std::string PublicKeyText() const;

private:
    struct KeyFree {
        void operator()(evp_pkey_st* key) const;
    };
    std::string path_;
    std::unique_ptr<evp_pkey_st, KeyFree> key_;
};

}  // namespace Korvane::Tools
