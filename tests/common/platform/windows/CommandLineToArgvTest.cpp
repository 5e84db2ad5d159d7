#include "CommandLineCases.h"
#include "platform/windows/Text.h"

#include <windows.h>
#include <shellapi.h>

#include <gtest/gtest.h>

namespace {

using Korvane::Platform::Windows::Narrow;
using Korvane::Platform::Windows::Widen;

std::vector<std::string> SystemSplit(const std::string& line) {
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(Widen(line, CP_UTF8).c_str(), &count);
    std::vector<std::string> arguments;
    if (split == nullptr) {
        return arguments;
    }
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Narrow(split[i], CP_UTF8));
    }
    LocalFree(split);
    return arguments;
}

// The table that the split is held to is the system's own behaviour. (An empty line
// makes the system answer with the program's path instead.)
TEST(CommandLineToArgvTest, SystemSplitsTheTableAlike) {
    for (const auto& [line, expected] : Korvane::Testing::CommandLineCases()) {
        if (!line.empty()) {
            EXPECT_EQ(SystemSplit(line), expected) << line;
        }
    }
}

}  // namespace
