/*
 * Compares the folders GetKnownFolder returns with the paths Windows gives the process in its
 * environment.
 */
#include "platform/KnownFolders.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

using namespace Korvane::Platform;

// Windows names the same folders in the environment of every process.
TEST(KnownFoldersWindowsTest, FoldersMatchTheirEnvironmentVariables) {
    // ProgramW6432 names the 64-bit folder in 32-bit processes too, whereas ProgramFiles follows
    // the bitness of the process.
    const std::pair<KnownFolder, const char*> cases[] = {{KnownFolder::Profile, "USERPROFILE"},
                                                         {KnownFolder::ProgramData, "ProgramData"},
                                                         {KnownFolder::ProgramFilesX86, "ProgramFiles(x86)"},
                                                         {KnownFolder::ProgramFilesX64, "ProgramW6432"},
                                                         {KnownFolder::LocalAppData, "LOCALAPPDATA"}};
    for (const auto& [folder, variable] : cases) {
        const char* expected = std::getenv(variable);
        // Fatal, since the comparison below would otherwise build a string from a null pointer.
        ASSERT_NE(expected, nullptr) << variable;
        std::string path;
        unsigned long errorCode = 0;
        ASSERT_EQ(GetKnownFolder(folder, path, errorCode), KnownFolderOutcome::Found) << variable;
        EXPECT_EQ(path, expected) << variable;
    }
}

}  // namespace
