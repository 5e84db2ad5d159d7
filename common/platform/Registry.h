#pragma once

#include <optional>
#include <string>

namespace Korvane::Platform {

enum class RegistryRoot { CurrentUser, LocalMachine, ClassesRoot };

// Reads a string value (REG_SZ only) of `subKey` under `root`: first in the 64-bit
// view, then in the process's default view. The text comes back in the narrow code
// page (the ANSI code page on Windows, at most 2047 bytes). Nothing when neither view
// has the value as a REG_SZ. POSIX systems have no registry of their own: they answer
// from the in-memory registry of posix/MemoryRegistry.h, empty unless a test fills it.
std::optional<std::string> ReadRegistryString(RegistryRoot root, const std::wstring& subKey,
                                              const std::wstring& valueName);

}  // namespace Korvane::Platform
