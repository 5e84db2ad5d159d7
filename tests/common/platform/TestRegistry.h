#pragma once

#include "platform/Registry.h"

#include <string>
#include <utility>
#include <vector>

namespace Korvane::Testing {

// Registry string values (REG_SZ) that a test puts below the key "Software\KorvaneTest"
// of a root, all removed again when the object goes. On POSIX they are the registry
// that the platform layer reads.
class TestRegistry {
public:
    static constexpr const wchar_t* kKey = L"Software\\KorvaneTest";

    TestRegistry() = default;
    ~TestRegistry();
    TestRegistry(const TestRegistry&) = delete;
    TestRegistry& operator=(const TestRegistry&) = delete;

    // Puts `text` (UTF-8) as the value `valueName` of kKey + `subKey` under `root`.
    void Put(Platform::RegistryRoot root, const std::wstring& subKey, const std::wstring& valueName,
             const std::string& text);

private:
    std::vector<Platform::RegistryString> values_;
};

}  // namespace Korvane::Testing
