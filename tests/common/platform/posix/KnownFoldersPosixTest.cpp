/*
 * Checks where local application data goes on a POSIX system, as decided by XDG_STATE_HOME and
 * HOME. An absolute state folder is taken as it is; otherwise the answer is .local/state below the
 * home folder, and without a home there is none. Each row sets both variables before the lookup.
 */
#include "Environment.h"
#include "platform/KnownFolders.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

using namespace Korvane::Platform;
using Korvane::Testing::ScopedVariable;

TEST(KnownFoldersPosixTest, LocalAppDataFollowsTheBaseDirectoryRules) {
    const struct {
        std::optional<std::string> stateHome, home;
        KnownFolderOutcome outcome;
        std::string path;
    } cases[] = {
        {"/data/state", "/home/someone", KnownFolderOutcome::Found, "/data/state"},
        {std::nullopt, "/home/someone", KnownFolderOutcome::Found, "/home/someone/.local/state"},
        {"", "/home/someone", KnownFolderOutcome::Found, "/home/someone/.local/state"},
        // A relative setting would name a folder below the current directory: ignored.
        {"state", "/home/someone", KnownFolderOutcome::Found, "/home/someone/.local/state"},
        {std::nullopt, std::nullopt, KnownFolderOutcome::NotAvailable, "unchanged"},
        {"relative", std::nullopt, KnownFolderOutcome::NotAvailable, "unchanged"},
    };
    for (const auto& c : cases) {
        ScopedVariable stateHome("XDG_STATE_HOME", c.stateHome);
        ScopedVariable home("HOME", c.home);
        // The marker text lets the last two rows show that a failed lookup leaves the caller's
        // string as it was.
        std::string path = "unchanged";
        unsigned long errorCode = 0;
        EXPECT_EQ(GetKnownFolder(KnownFolder::LocalAppData, path, errorCode), c.outcome) << c.path;
        EXPECT_EQ(path, c.path);
    }
}

}  // namespace
