/*
 * Collects the values a test puts and hands the platform layer the whole list after each Put, then
 * an empty one at the end.
 */
#include "TestRegistry.h"

namespace Korvane::Testing {

TestRegistry::~TestRegistry() { Platform::SetPosixRegistry({}); }

void TestRegistry::Put(Platform::RegistryRoot root, const std::wstring& subKey, const std::wstring& valueName,
                       const std::string& text) {
    values_.push_back({root, std::wstring(kKey) + subKey, valueName, text});
    Platform::SetPosixRegistry(values_);
}

}  // namespace Korvane::Testing
