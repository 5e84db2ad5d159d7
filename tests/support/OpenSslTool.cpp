/*
 * Runs command-line tools to make keys, signatures and digests. Each helper builds a shell command
 * with quoted paths and passes it to Output, which checks the exit code and trims the text.
 */
#include "OpenSslTool.h"

#include "ShellCommand.h"

#include <gtest/gtest.h>

namespace Korvane::Testing {

namespace {

// What `command` printed, without the final line end.
std::string Output(const std::string& command) {
    const CommandResult result = RunShellCommand(command);
    // EXPECT_EQ records the failure but does not return, so the caller still gets whatever was
    // printed.
    EXPECT_EQ(result.exitCode, 0) << command << "\n" << result.output;
    std::string text = result.output;
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    return text;
}

}  // namespace

void MakeSigningKey(const std::string& path) {
    Output("openssl genpkey -algorithm ed25519 -out " + ShellQuoted(path) + " && chmod 600 " + ShellQuoted(path));
}

std::string TrustedKeyText(const std::string& keyFile) {
    // The DER form of an Ed25519 public key ends with the 32 raw key bytes, which tail cuts out.
    return Output("openssl pkey -in " + ShellQuoted(keyFile) + " -pubout -outform DER | tail -c 32 | base64");
}

std::string SignatureOf(const std::string& path, const std::string& keyFile) {
    return Output("openssl pkeyutl -sign -rawin -inkey " + ShellQuoted(keyFile) + " -in " + ShellQuoted(path) +
                  " | base64 -w0");
}

// The digest comes first, as 64 hex digits, followed by the file name.
std::string Sha256Sum(const std::string& path) { return Output("sha256sum " + ShellQuoted(path)).substr(0, 64); }

}  // namespace Korvane::Testing
