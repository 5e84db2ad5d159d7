#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Korvane::Platform {

enum class RegistryRoot { CurrentUser, LocalMachine, ClassesRoot };

// Reads a string value (type REG_SZ) of the registry: the key `subKey` under `root`
// is opened in the 64-bit view and the value queried; when either fails, both are
// tried again in the process's default view. Key and value names are compared
// without regard to case. The value must fit 4096 bytes; it comes back in UTF-8.
// Nothing when no REG_SZ value can be read.
std::optional<std::string> ReadRegistryString(RegistryRoot root, const std::wstring& subKey,
                                              const std::wstring& valueName);

// A string value of the registry that POSIX builds read.
struct RegistryString {
    RegistryRoot root;
    std::wstring subKey;
    std::wstring valueName;
    std::string text;
};

// POSIX systems have no registry: ReadRegistryString finds only the values set here
// (none unless a test sets some), in place of all earlier ones. Windows builds read
// the system's registry and ignore the setting.
void SetPosixRegistry(const std::vector<RegistryString>& values);

}  // namespace Korvane::Platform
