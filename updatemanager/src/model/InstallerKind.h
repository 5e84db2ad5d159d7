#pragma once

#include <cstddef>
#include <optional>
#include <string>

namespace Korvane::UpdateManager {

// The kind of program a product's installer is, which decides how it is run without
// asking anything. A release document names it in "installer_kind"; a document
// without the member describes an Inno installer.
enum class InstallerKind {
    Inno,   // "inno": run as `"FILE" /VERYSILENT /NORESTART`
    Nsis,   // "nsis": run as `"FILE" /S`
    Msi,    // "msi": a package for the system's installer, `msiexec /i "FILE" /qn /norestart`
    Custom  // "custom": run as `"FILE" ARGS`, ARGS the document's "silent_arguments"
};

// The longest "silent_arguments" accepted, in bytes.
constexpr std::size_t kMaxSilentArgumentsBytes = 1024;

// The document's name of `kind` ("inno", "nsis", "msi", "custom").
const char* InstallerKindName(InstallerKind kind);

// The kind that `name` names, exactly as InstallerKindName writes it; nothing for any
// other text.
std::optional<InstallerKind> InstallerKindNamed(const std::string& name);

// Why `arguments` cannot be a custom installer's silent arguments; empty when they
// can: not empty, at most kMaxSilentArgumentsBytes bytes, well-formed UTF-8 without
// control characters (U+0000 to U+001F, U+007F to U+009F).
std::string SilentArgumentsProblem(const std::string& arguments);

}  // namespace Korvane::UpdateManager
