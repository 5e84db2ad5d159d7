#pragma once

#include "platform/Registry.h"

#include <string>

namespace Korvane::Platform {

// The in-memory registry that POSIX builds read instead of a system registry, so that
// registry rules can be exercised where there is none. Thread-safe.
enum class RegistryView { Registry64, Default };
enum class RegistryValueType { String, ExpandString, DWord };

// Sets a value in one view (key names compare without regard to case).
void SetMemoryRegistryValue(RegistryRoot root, RegistryView view, const std::wstring& subKey,
                            const std::wstring& valueName, RegistryValueType type, const std::string& data);
// Empties the in-memory registry.
void ClearMemoryRegistry();

}  // namespace Korvane::Platform
