// Times what the update manager spends on authenticating one resources document: the
// SHA-256 that addresses its signature file, the trusted keys taken in and the lines of
// the signature file checked, with two trusted keys. Two signature files: the usual one
// (one line, by the first key) and the worst of a key rotation (a line by an untrusted
// key, then the valid line by the second key: four verifications). For comparison it
// times parsing the same document as JSON, which every request does anyway.
//
//   signature_bench [ROUNDS]   prints "usual <µs> rotation <µs> parse <µs>", means over
//                              ROUNDS (default 1000)
#include "release/Base64.h"
#include "release/ReleaseLayout.h"
#include "release/SignatureVerifier.h"

#include <boost/property_tree/json_parser.hpp>
#include <openssl/evp.h>

#include <chrono>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Korvane::UpdateManager::Base64Encode;

struct KeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
using Key = std::unique_ptr<EVP_PKEY, KeyFree>;

Key NewKey() {
    EVP_PKEY* key = nullptr;
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> context(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), EVP_PKEY_CTX_free);
    if (!context || EVP_PKEY_keygen_init(context.get()) != 1 || EVP_PKEY_keygen(context.get(), &key) != 1) {
        std::cerr << "cannot make a key\n";
        std::exit(1);
    }
    return Key(key);
}

std::string PublicKeyText(const Key& key) {
    unsigned char raw[32];
    std::size_t length = sizeof(raw);
    EVP_PKEY_get_raw_public_key(key.get(), raw, &length);
    return Base64Encode(std::string(reinterpret_cast<const char*>(raw), length));
}

std::string SignatureLine(const Key& key, const std::string& document) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(), EVP_MD_CTX_free);
    unsigned char signature[64];
    std::size_t length = sizeof(signature);
    EVP_DigestSignInit(context.get(), nullptr, nullptr, nullptr, key.get());
    EVP_DigestSign(context.get(), signature, &length, reinterpret_cast<const unsigned char*>(document.data()),
                   document.size());
    return Base64Encode(std::string(reinterpret_cast<const char*>(signature), length)) + "\n";
}

// A document as updater-publish writes it, with release notes of about 2 KB.
std::string Document() {
    std::ostringstream text;
    text << "{\n    \"resources\": [\n        {\n            \"product_sku\": \"app\",\n"
            "            \"name\": \"App\",\n"
            "            \"permalink\": \"https://updates.example.com/files/app/2.0/Setup-2.0.exe\",\n"
            "            \"version\": \"2.0\",\n            \"size\": \"104857600\",\n"
            "            \"checksum\": \"0123456789abcdef0123456789abcdef\",\n"
            "            \"sha256\": \"0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef\",\n"
            "            \"release_notes_html\": \"";
    for (int i = 0; i < 40; ++i) {
        text << "<p>Change number " << i << " of this release.<\\/p>";
    }
    text << "\"\n        }\n    ],\n    \"expires\": \"2030-01-01T00:00:00Z\"\n}\n";
    return text.str();
}

template <typename Step>
double MeanMicroseconds(int rounds, Step step) {
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < rounds; ++i) {
        step();
    }
    const std::chrono::duration<double, std::micro> total = std::chrono::steady_clock::now() - start;
    return total.count() / rounds;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 1000;
    if (rounds <= 0) {
        std::cerr << "usage: signature_bench [ROUNDS]\n";
        return 2;
    }
    const Key untrusted = NewKey();
    const Key first = NewKey();
    const Key second = NewKey();
    const std::string document = Document();
    const std::string usual = SignatureLine(first, document);
    const std::string rotation = SignatureLine(untrusted, document) + SignatureLine(second, document);
    const std::vector<std::string> trusted = {PublicKeyText(first), PublicKeyText(second)};
    const std::string url = "https://updates.example.com/api/resources/soft/app/windows/latest";

    bool verified = true;
    const auto check = [&](const std::string& signatures) {
        return MeanMicroseconds(rounds, [&] {
            const std::string address = Korvane::UpdateManager::SignatureUrl(url, document);
            verified = verified && address.size() > url.size() &&
                       Korvane::UpdateManager::SignatureVerifier(trusted).Verify(document, signatures);
        });
    };
    const double usualTime = check(usual);
    const double rotationTime = check(rotation);
    const double parse = MeanMicroseconds(rounds, [&] {
        std::istringstream in(document);
        boost::property_tree::ptree tree;
        boost::property_tree::read_json(in, tree);
    });
    if (!verified) {
        std::cerr << "the signature did not verify\n";
        return 1;
    }
    std::cout << std::fixed << std::setprecision(1) << "usual " << usualTime << " rotation " << rotationTime
              << " parse " << parse << '\n';
    return 0;
}
