#pragma once

#include "platform/Registry.h"

#include <windows.h>

namespace Korvane::Platform::Windows {

// The predefined registry key of `root`.
HKEY RootKey(RegistryRoot root);

}  // namespace Korvane::Platform::Windows
