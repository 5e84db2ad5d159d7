#pragma once

#include "Digest.h"

#include <boost/filesystem/path.hpp>

#include <cstddef>
#include <memory>
#include <string>


namespace Korvane::UpdateManager {

// An incremental SHA-256 digest through OpenSSL's EVP interface (which uses the CPU's
// SHA instructions where there are any). Feed bytes with Update in any pieces, then
// take the digest once with Finish. One object belongs to one thread at a time.
class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Adds `size` bytes at `data` to the digest. Ignored after a failure or Finish.
    void Update(const void* data, std::size_t size);
    // The digest of every byte given, as 64 lowercase hexadecimal digits; "" when the
    // digest could not be computed or Finish was called before.
    std::string Finish();

private:
    std::unique_ptr<Digest> digest_;  // none after Finish
};

// SHA-256 of `bytes` as 64 lowercase hexadecimal digits ("" on an OpenSSL failure).
std::string Sha256Hex(const std::string& bytes);

// SHA-256 of the file's bytes as 64 lowercase hexadecimal digits, read in one
// streaming pass; "" when the file does not exist or cannot be read to its end.
// Never throws. Safe on any thread.
std::string FileSha256(const boost::filesystem::path& path);

// Whether `text` is 64 hexadecimal digits naming `digest` (lowercase hex), compared
// without regard to case.
bool SameSha256(const std::string& text, const std::string& digest);

}  // namespace Korvane::UpdateManager
