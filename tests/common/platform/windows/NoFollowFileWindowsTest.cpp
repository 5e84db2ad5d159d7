#include "Files.h"
#include "ProcessFixture.h"
#include "platform/NoFollowFile.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <filesystem>

namespace {

using namespace Korvane::Platform;
using Korvane::Testing::ProcessTest;

// While the verified installer is held for its start, others may read it but neither
// write, rename nor delete it; the start itself works.
TEST_F(ProcessTest, AHeldFileCanOnlyBeReadByOthers) {
    const std::string program = Install("setup.exe");
    NoFollowFile held;
    ASSERT_TRUE(held.Open(program, FileAccess::Read));
    const std::wstring wide = std::filesystem::path(program).wstring();
    const DWORD shareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;
    const HANDLE writer = CreateFileW(wide.c_str(), GENERIC_WRITE, shareAll, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(writer, INVALID_HANDLE_VALUE);
    EXPECT_FALSE(DeleteFileW(wide.c_str()));
    EXPECT_FALSE(MoveFileW(wide.c_str(), (wide + L".old").c_str()));
    const HANDLE reader = CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_NE(reader, INVALID_HANDLE_VALUE);
    CloseHandle(reader);

    EXPECT_EQ(SpawnAndWait(held, {"setup", "x"}).ExitCode(), std::optional<int>(0));
    EXPECT_EQ(Recorded(), "setup\nx\n");
    held.Close();
    EXPECT_TRUE(DeleteFileW(wide.c_str()));
}

}  // namespace
