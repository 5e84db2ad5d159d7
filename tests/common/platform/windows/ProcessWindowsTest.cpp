#include "ProcessFixture.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <windows.h>
#include <shlobj.h>

namespace {

using namespace Korvane::Platform;
using Korvane::Testing::ProcessTest;
using Korvane::Testing::ScopedVariable;

// Windows exit codes are 32 bits wide; an installer asking for a restart ends with 3010.
TEST_F(ProcessTest, SpawnReportsLargeExitCodesWhole) {
    const std::string program = Install("setup.exe");
    ScopedVariable code("ARGV_EXIT_CODE", "3010");
    EXPECT_EQ(SpawnAndWait(program, {program}).ExitCode(), std::optional<int>(3010));
}

// Wine answers to wine_get_version; Windows has no such export.
bool RunsUnderWine() {
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

// A program whose manifest asks for administrator rights either starts directly (the
// caller is elevated, or the system does not enforce the request) or is started again
// through the consent prompt; either way it runs with its arguments and its exit code
// comes back.
TEST_F(ProcessTest, ProgramAskingForAdministratorRightsRunsWithItsArguments) {
    if (!RunsUnderWine() && !IsUserAnAdmin()) {
        GTEST_SKIP() << "an unelevated run on Windows would wait for the consent prompt";
    }
    const std::string program = folder.File("Admin Setup.exe");
    std::filesystem::copy_file(ADMINISTRATOR_PROGRAM, program);
    const SpawnResult result = SpawnAndWait(program, {"\"" + program + "\"", "/VERYSILENT", "/NORESTART"});
    ASSERT_EQ(result.outcome, SpawnOutcome::Ended);
    EXPECT_EQ(result.exitCode, 7);
    EXPECT_EQ(Recorded(), "\"" + program + "\" /VERYSILENT /NORESTART");
}

// The runtime library's exec starts the product and ends this process at once, so the
// product is judged by its record, not by an exit code. The death test's statement runs
// in a fresh run of this program that repeats the test's steps before it; a folder with
// a fixed name lets both runs agree on the product and its record.
TEST(ProcessWindowsTest, ExecStartsTheProductWithItsArgumentsJoinedBySpaces) {
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "updater-exec-test";
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    std::filesystem::copy_file(Korvane::Testing::ArgvRecorderPath(), folder / "My Product.exe");
    const std::string asked = (folder / "My Product").string();
    const std::string record = (folder / "record.txt").string();
    ScopedVariable recordFile("ARGV_RECORD_FILE", record);

    const auto exec = [&asked] {
        ExecReplace(asked, {"\"" + asked + "\"", "my arg", "caf\xc3\xa9", "--server"});
        std::_Exit(99);
    };
    EXPECT_EXIT(exec(), [](int code) { return code != 99; }, "");
    const std::string expected = asked + "\nmy\narg\ncaf\xc3\xa9\n--server\n";
    EXPECT_EQ(Korvane::Testing::ReadFileWhenItReads(record, expected), expected);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

}  // namespace
