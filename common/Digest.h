#pragma once

#include <cstddef>
#include <memory>
#include <string>

struct evp_md_ctx_st;

namespace Korvane::UpdateManager {

// The `length` bytes at `bytes` as lowercase hexadecimal digits, two per byte.
std::string LowercaseHex(const unsigned char* bytes, std::size_t length);

// The message digests downloads are checked with.
enum class DigestAlgorithm { Md5, Sha256 };

// A message digest computed piece by piece (OpenSSL's EVP interface). A failure of the
// library leaves the digest failed: Hex then returns "". Used by one thread at a time.
class Digest {
public:
    explicit Digest(DigestAlgorithm algorithm);
    ~Digest();
    Digest(const Digest&) = delete;
    Digest& operator=(const Digest&) = delete;

    DigestAlgorithm Algorithm() const { return algorithm_; }
    // Starts again with no bytes.
    void Reset();
    // Adds `size` bytes at `data`.
    void Update(const void* data, std::size_t size);
    // The digest of the bytes added since the last Reset as lowercase hexadecimal
    // digits; "" when the library failed. Ends the digest: Reset before adding more.
    std::string Hex();

private:
    struct ContextFree {
        void operator()(evp_md_ctx_st* context) const;
    };

    DigestAlgorithm algorithm_;
    std::unique_ptr<evp_md_ctx_st, ContextFree> context_;
    bool failed_ = false;
};

}  // namespace Korvane::UpdateManager
