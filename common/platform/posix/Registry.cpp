/*
 * Stands in for the Windows registry with a list in memory. SetPosixRegistry replaces the whole
 * list and ReadRegistryString searches it, both under one mutex; until values are set, each read
 * finds nothing.
 */
#include "platform/Registry.h"

#include <algorithm>
#include <cwctype>
#include <mutex>

namespace Korvane::Platform {

namespace {

std::mutex registryMutex;
std::vector<RegistryString> registry;  // guarded by registryMutex

bool SameName(const std::wstring& a, const std::wstring& b) {
    // Passing both end iterators makes names of different length unequal instead of reading past
    // the shorter one.
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](wchar_t x, wchar_t y) { return std::towlower(x) == std::towlower(y); });
}

}  // namespace

std::optional<std::string> ReadRegistryString(RegistryRoot root, const std::wstring& subKey,
                                              const std::wstring& valueName) {
    std::lock_guard<std::mutex> lock(registryMutex);
    // With duplicate entries the first one wins.
    for (const RegistryString& value : registry) {
        if (value.root == root && SameName(value.subKey, subKey) && SameName(value.valueName, valueName)) {
            return value.text;
        }
    }
    return std::nullopt;
}

void SetPosixRegistry(const std::vector<RegistryString>& values) {
    std::lock_guard<std::mutex> lock(registryMutex);
    registry = values;
}

}  // namespace Korvane::Platform
