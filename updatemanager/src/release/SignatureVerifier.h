#pragma once

#include <memory>
#include <string>
#include <vector>

struct evp_pkey_st;

namespace Korvane::UpdateManager {

// Checks detached Ed25519 signatures of documents against a list of trusted public
// keys, through OpenSSL's EVP interface. Immutable after construction: any thread may
// call Verify.
class SignatureVerifier {
public:
    // Size limit of a signature file: far more lines than any key rotation needs.
    static constexpr std::size_t kMaxSignatureFileSize = 16384;

    // `keys` are base64 texts of raw 32-byte Ed25519 public keys. A text that is not
    // one is left out with a line on "update_manager"; it verifies nothing.
    explicit SignatureVerifier(const std::vector<std::string>& keys);
    ~SignatureVerifier();
    SignatureVerifier(const SignatureVerifier&) = delete;
    SignatureVerifier& operator=(const SignatureVerifier&) = delete;

    // True when some line of `signatures` (one base64 64-byte Ed25519 signature per
    // line; "\r\n" line ends are taken too) is a signature of exactly the bytes of
    // `document` by some trusted key. Lines that are not signatures verify nothing.
    bool Verify(const std::string& document, const std::string& signatures) const;

private:
    struct KeyFree {
        void operator()(evp_pkey_st* key) const;
    };
    std::vector<std::unique_ptr<evp_pkey_st, KeyFree>> keys_;
};

}  // namespace Korvane::UpdateManager
