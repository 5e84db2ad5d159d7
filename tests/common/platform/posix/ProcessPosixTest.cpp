/*
 * Checks how programs are started on POSIX: as a child that is waited for, and in place of the
 * calling process. The installed program records its arguments and exits with the code in
 * ARGV_EXIT_CODE, which is what the tests compare.
 */
#include "ProcessFixture.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Korvane::Platform;
using Korvane::Testing::ProcessTest;
using Korvane::Testing::ScopedVariable;

TEST_F(ProcessTest, SpawnMakesTheDownloadExecutable) {
    const std::string program = Install("download.exe");
    // No execute bit is left, so exit code 0 shows that the spawn set it.
    chmod(program.c_str(), 0644);
    EXPECT_EQ(SpawnAndWait(program, {program}).ExitCode(), std::optional<int>(0));
    struct stat info {};
    ASSERT_EQ(stat(program.c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IXUSR, 0u);
}

// A POSIX exit status keeps the low 8 bits of the code: 3010 arrives as 194.
TEST_F(ProcessTest, SpawnReportsTheLowByteOfLargeExitCodes) {
    const std::string program = Install("setup.exe");
    ScopedVariable code("ARGV_EXIT_CODE", "3010");
    EXPECT_EQ(SpawnAndWait(program, {program}).ExitCode(), std::optional<int>(3010 % 256));
}

TEST_F(ProcessTest, ExecReplacesTheProcessWithArgumentsAsGiven) {
    const std::string program = Install("product");
    const auto exec = [&program] {
        ScopedVariable code("ARGV_EXIT_CODE", "7");
        ExecReplace(program, {"\"" + program + "\"", "my arg", "caf\xc3\xa9", "--server"});
        // Reached only if the exec fails; 99 cannot be mistaken for the expected 7.
        std::_Exit(99);
    };
    // The death test runs exec() in a child, so the test process itself is not replaced and can
    // read the record afterwards.
    EXPECT_EXIT(exec(), ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(Recorded(), "\"" + program + "\"\nmy arg\ncaf\xc3\xa9\n--server\n");
}

TEST(ProcessInfoPosixTest, MainThreadIdIsTheProcessId) {
    EXPECT_EQ(CurrentThreadId(), static_cast<unsigned long>(getpid()));
}

}  // namespace
