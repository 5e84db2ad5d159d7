#include "release/Base64.h"

#include <openssl/evp.h>

#include <vector>

namespace Korvane::UpdateManager {

std::string Base64Encode(const std::string& bytes) {
    std::vector<unsigned char> text(4 * ((bytes.size() + 2) / 3) + 1);
    const int length = EVP_EncodeBlock(text.data(), reinterpret_cast<const unsigned char*>(bytes.data()),
                                       static_cast<int>(bytes.size()));
    return std::string(reinterpret_cast<const char*>(text.data()), static_cast<std::size_t>(length));
}

std::optional<std::string> Base64Decode(const std::string& text, std::size_t size) {
    // Only the one canonical spelling is taken: the length it must have, and the text
    // must come back unchanged when the decoded bytes are encoded again.
    if (text.size() != 4 * ((size + 2) / 3)) {
        return std::nullopt;
    }
    std::vector<unsigned char> bytes(text.size() / 4 * 3);
    if (EVP_DecodeBlock(bytes.data(), reinterpret_cast<const unsigned char*>(text.data()),
                        static_cast<int>(text.size())) != static_cast<int>(bytes.size())) {
        return std::nullopt;
    }
    std::string decoded(reinterpret_cast<const char*>(bytes.data()), size);
    if (Base64Encode(decoded) != text) {
        return std::nullopt;
    }
    return decoded;
}

}  // namespace Korvane::UpdateManager
