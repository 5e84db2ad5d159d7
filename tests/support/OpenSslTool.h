#pragma once

#include <string>

namespace Korvane::Testing {

// The openssl and coreutils command-line tools, for tests that sign or check releases
// the way a vendor does. A command that fails fails the running test.

// Writes a new Ed25519 private key to `path` with `openssl genpkey`, mode 0600.
void MakeSigningKey(const std::string& path);

// The base64 raw public key of the private key at `keyFile`, as the README's recipe
// (`openssl pkey ... -pubout -outform DER | tail -c 32 | base64`) prints it.
std::string TrustedKeyText(const std::string& keyFile);

// The base64 Ed25519 signature of the file at `path` by `keyFile` (`openssl pkeyutl`).
std::string SignatureOf(const std::string& path, const std::string& keyFile);

// The lowercase hex SHA-256 of the file at `path` (`sha256sum`).
std::string Sha256Sum(const std::string& path);

}  // namespace Korvane::Testing
