#include "platform/Registry.h"
#include "platform/posix/MemoryRegistry.h"

#include <algorithm>
#include <cwctype>
#include <map>
#include <mutex>
#include <tuple>

namespace Korvane::Platform {

namespace {

struct Value {
    RegistryValueType type;
    std::string data;
};

using Key = std::tuple<RegistryRoot, RegistryView, std::wstring, std::wstring>;

std::wstring Lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(), [](wchar_t c) { return std::towlower(c); });
    return text;
}

std::mutex registryMutex;
std::map<Key, Value>& Values() {
    static std::map<Key, Value> values;
    return values;
}

}  // namespace

void SetMemoryRegistryValue(RegistryRoot root, RegistryView view, const std::wstring& subKey,
                            const std::wstring& valueName, RegistryValueType type, const std::string& data) {
    std::lock_guard<std::mutex> lock(registryMutex);
    Values()[Key{root, view, Lower(subKey), Lower(valueName)}] = Value{type, data};
}

void ClearMemoryRegistry() {
    std::lock_guard<std::mutex> lock(registryMutex);
    Values().clear();
}

std::optional<std::string> ReadRegistryString(RegistryRoot root, const std::wstring& subKey,
                                              const std::wstring& valueName) {
    std::lock_guard<std::mutex> lock(registryMutex);
    for (const RegistryView view : {RegistryView::Registry64, RegistryView::Default}) {
        const auto found = Values().find(Key{root, view, Lower(subKey), Lower(valueName)});
        // As on Windows, the default view is asked only when the 64-bit one has no value.
        if (found != Values().end()) {
            return found->second.type == RegistryValueType::String ? std::optional<std::string>(found->second.data)
                                                                   : std::nullopt;
        }
    }
    return std::nullopt;
}

}  // namespace Korvane::Platform
