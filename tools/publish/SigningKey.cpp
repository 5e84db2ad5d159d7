#include "SigningKey.h"

#include "Publisher.h"
#include "release/Base64.h"

#include <boost/filesystem/operations.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <fstream>
#include <iterator>

namespace Korvane::Tools {

namespace fs = boost::filesystem;

namespace {

struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};

struct DigestFree {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

}  // namespace

void SigningKey::KeyFree::operator()(evp_pkey_st* key) const { EVP_PKEY_free(key); }

SigningKey::SigningKey(const std::string& path) : path_(path) {
    boost::system::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (error || status.type() != fs::regular_file) {
        throw PublishError("signing key not found: " + path);
    }
    if ((status.permissions() & (fs::group_all | fs::others_all)) != 0) {
        throw PublishError("signing key " + path + " is accessible by others; allow its owner only (chmod 600)");
    }
    if (fs::file_size(path, error) > kMaxFileSize || error) {
        throw PublishError("signing key " + path + " is not a PEM Ed25519 private key");
    }
    std::ifstream in(path, std::ios::binary);
    const std::string pem((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::unique_ptr<BIO, BioFree> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
    if (bio) {
        key_.reset(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    }
    if (!key_ || EVP_PKEY_id(key_.get()) != EVP_PKEY_ED25519) {
        throw PublishError("signing key " + path + " is not a PEM Ed25519 private key");
    }
}

SigningKey::~SigningKey() = default;
SigningKey::SigningKey(SigningKey&&) noexcept = default;
SigningKey& SigningKey::operator=(SigningKey&&) noexcept = default;

std::string SigningKey::Sign(const std::string& bytes) const {
    std::unique_ptr<EVP_MD_CTX, DigestFree> context(EVP_MD_CTX_new());
    unsigned char signature[64];
    std::size_t length = sizeof(signature);
    if (!context || EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key_.get()) != 1 ||
        EVP_DigestSign(context.get(), signature, &length, reinterpret_cast<const unsigned char*>(bytes.data()),
                       bytes.size()) != 1) {
        throw PublishError("cannot sign with " + path_);
    }
    return UpdateManager::Base64Encode(std::string(reinterpret_cast<const char*>(signature), length));
}

std::string SigningKey::PublicKeyText() const {
    unsigned char raw[32];
    std::size_t length = sizeof(raw);
    if (EVP_PKEY_get_raw_public_key(key_.get(), raw, &length) != 1) {
        throw PublishError("cannot read the public key of " + path_);
    }
    return UpdateManager::Base64Encode(std::string(reinterpret_cast<const char*>(raw), length));
}

}  // namespace Korvane::Tools
