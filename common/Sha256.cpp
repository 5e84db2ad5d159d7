#include "Sha256.h"

#include "FileChecks.h"

#include <algorithm>
#include <cctype>

namespace Korvane::UpdateManager {

Sha256::Sha256() : digest_(std::make_unique<Digest>(DigestAlgorithm::Sha256)) {}

Sha256::~Sha256() = default;

void Sha256::Update(const void* data, std::size_t size) {
    if (digest_) {
        digest_->Update(data, size);
    }
}

std::string Sha256::Finish() {
    const std::string hex = digest_ ? digest_->Hex() : std::string();
    digest_.reset();
    return hex;
}

std::string Sha256Hex(const std::string& bytes) {
    Sha256 digest;
    digest.Update(bytes.data(), bytes.size());
    return digest.Finish();
}

std::string FileSha256(const boost::filesystem::path& path) {
    Sha256 digest;
    const bool read = ReadFileBlocks(path, [&digest](const char* data, std::size_t size) {
        digest.Update(data, size);
        return true;
    });
    return read ? digest.Finish() : std::string();
}

bool SameSha256(const std::string& text, const std::string& digest) {
    return text.size() == 64 && digest.size() == 64 &&
           std::equal(text.begin(), text.end(), digest.begin(), [](char a, char b) {
               return std::isxdigit(static_cast<unsigned char>(a)) &&
                      std::tolower(static_cast<unsigned char>(a)) == b;
           });
}

}  // namespace Korvane::UpdateManager
