/*
 * Checks that strings put into the registry under a test key read back through the platform layer,
 * for each of three roots. TestRegistry writes the values and ReadRegistryString fetches them by
 * root, full key path and value name. Each test has a registry object of its own, whose values go
 * with it, so no test depends on what another one put.
 */
#include "TestRegistry.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

namespace {

using Korvane::Platform::ReadRegistryString;
using Korvane::Platform::RegistryRoot;
using Korvane::Testing::TestRegistry;

// Put adds this prefix itself, while ReadRegistryString needs the whole path.
const std::wstring kKey = TestRegistry::kKey;

TEST(RegistryTest, ReadsStringsUnderEveryRoot) {
    TestRegistry registry;
    const std::pair<RegistryRoot, std::string> roots[] = {{RegistryRoot::CurrentUser, "C:\\User Apps\\Product"},
                                                          {RegistryRoot::LocalMachine, "C:\\Program Files\\Product"},
                                                          {RegistryRoot::ClassesRoot, "C:\\Classes\\Product"}};
    for (const auto& [root, folder] : roots) {
        registry.Put(root, L"\\Product", L"InstallLocation", folder);
    }
    // Reading starts only after all three puts: key and name are the same under every root, so a
    // mix-up of roots would show as the wrong folder.
    for (const auto& [root, folder] : roots) {
        EXPECT_EQ(ReadRegistryString(root, kKey + L"\\Product", L"InstallLocation"), folder);
    }
}

TEST(RegistryTest, NamesIgnoreCaseAndWhatIsMissingReadsAsNothing) {
    TestRegistry registry;
    registry.Put(RegistryRoot::CurrentUser, L"\\Product", L"InstallLocation", "C:\\Apps");
    registry.Put(RegistryRoot::CurrentUser, L"\\Product", L"Empty", "");
    EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, kKey + L"\\PRODUCT", L"installlocation"),
              std::optional<std::string>("C:\\Apps"));
    // A value that is there but empty is an empty string, not nothing.
    EXPECT_EQ(ReadRegistryString(RegistryRoot::CurrentUser, kKey + L"\\Product", L"Empty"), std::optional<std::string>(""));
    EXPECT_FALSE(ReadRegistryString(RegistryRoot::CurrentUser, kKey + L"\\Product", L"Version").has_value());
    EXPECT_FALSE(ReadRegistryString(RegistryRoot::CurrentUser, kKey + L"\\Other", L"InstallLocation").has_value());
    EXPECT_FALSE(ReadRegistryString(RegistryRoot::LocalMachine, kKey + L"\\Product", L"InstallLocation").has_value());
}

}  // namespace
