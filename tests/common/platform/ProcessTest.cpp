#include "ProcessFixture.h"
#include "platform/NativePath.h"
#include "platform/OwnerOnlyFolder.h"
#include "platform/PathSeparator.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace {

using namespace Korvane::Platform;
using Korvane::Testing::ProcessTest;
using Korvane::Testing::ScopedVariable;
using Korvane::Testing::ScratchFolder;

TEST_F(ProcessTest, SpawnSplitsTheJoinedLineByWindowsRules) {
    const std::string program = Install("My Setup.exe");
    const auto code =
        SpawnAndWait(program, {"\"" + program + "\"", "/VERYSILENT", "/NORESTART", "/DIR=\"a b\" /LOG"}).ExitCode();
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(Recorded(), program + "\n/VERYSILENT\n/NORESTART\n/DIR=a b\n/LOG\n");
}

// A program in folders named in Latin, Cyrillic and CJK letters, at a path past the 260
// characters of the classic Windows functions, starts and has that path as its first
// argument.
TEST_F(ProcessTest, SpawnStartsAProgramAtALongPathInAnyLetters) {
    // "Zoë Ярослава 张伟": 17 UTF-16 units.
    const std::string name =
        "Zo\xc3\xab \xd0\xaf\xd1\x80\xd0\xbe\xd1\x81\xd0\xbb\xd0\xb0\xd0\xb2\xd0\xb0 \xe5\xbc\xa0\xe4\xbc\x9f";
    const std::string separator(1, kPathSeparator);
    std::string deep = folder.Path().u8string();  // ASCII: one unit a byte
    for (std::size_t units = deep.size(); units <= 280; units += 1 + 17) {
        deep += separator + name;
    }
    ASSERT_TRUE(CreateOwnerOnlyFolder(deep));
    const std::string program = deep + separator + "setup.exe";
    std::filesystem::copy_file(Korvane::Testing::ArgvRecorderPath(), NativePath(program));
    EXPECT_EQ(SpawnAndWait(program, {"\"" + program + "\"", "/VERYSILENT"}).ExitCode(), std::optional<int>(0));
    EXPECT_EQ(Recorded(), program + "\n/VERYSILENT\n");
}

TEST_F(ProcessTest, SpawnReportsExitCodes) {
    const std::string program = Install("setup.exe");
    for (const int expected : {0, 3, 1}) {
        ScopedVariable code("ARGV_EXIT_CODE", std::to_string(expected));
        EXPECT_EQ(SpawnAndWait(program, {program}).ExitCode(), std::optional<int>(expected));
    }
}

// A detached program runs on its own: the start does not wait for it, and it reads its
// arguments as given.
TEST_F(ProcessTest, StartDetachedReturnsAtOnceAndTheProgramRuns) {
    const std::string program = Install("report.exe");
    const std::string wait = folder.File("go");
    ScopedVariable waitFile("ARGV_WAIT_FILE", wait);
    const std::vector<std::string> arguments = {program, "--send-outcome-report", "https://h/r?a=1&b=%20", "a \"b\" c",
                                                ""};
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(StartDetached(program, arguments));
    // The program waits a minute for "go": a start that waited for it took that long.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    std::string expected;
    for (const std::string& argument : arguments) {
        expected += argument + "\n";
    }
    EXPECT_EQ(Korvane::Testing::ReadFileWhenItReads(record, expected), expected);
    Korvane::Testing::WriteFile(wait, "");

    EXPECT_FALSE(StartDetached(folder.File("missing.exe"), {"missing.exe"}));
}

TEST_F(ProcessTest, SpawnRefusesWhatIsMissing) {
    EXPECT_EQ(SpawnAndWait(folder.File("missing.exe"), {"x"}).outcome, SpawnOutcome::NotStarted);
    EXPECT_EQ(SpawnAndWait(folder.File("missing"), {"x"}).outcome, SpawnOutcome::NotStarted);
    EXPECT_EQ(SpawnAndWait(folder.Path().string(), {"x"}).outcome, SpawnOutcome::NotStarted);  // a folder
    EXPECT_EQ(Recorded(), "");
}

TEST_F(ProcessTest, ExtensionTriesInOrder) {
    struct Case {
        std::vector<std::string> files;
        std::string asked, resolved;
    };
    const Case cases[] = {
        {{"app.exe", "app.bat"}, "app", "app.exe"},
        {{"app.com", "app.exe"}, "app", "app.com"},
        {{"app.cmd"}, "app", "app.cmd"},
        {{"app", "app.bat"}, "app", "app.bat"},
        {{"app"}, "app", "app"},                   // nothing found: the name unchanged
        {{"app.exe"}, "app.exe", "app.exe"},       // an extension is never changed
        {{"app.exe"}, "other", "other"},
        {{"app.exe/x", "app.bat"}, "app", "app.bat"},  // a folder is no program
    };
    for (const Case& c : cases) {
        ScratchFolder cwd;
        for (const std::string& file : c.files) {
            std::filesystem::create_directories(std::filesystem::path(cwd.File(file)).parent_path());
            Korvane::Testing::WriteFile(cwd.File(file), "");
        }
        EXPECT_EQ(ResolveProgramPath(cwd.File(c.asked)), cwd.File(c.resolved)) << c.asked;
    }
}

// Extensions are tried for the relaunch alone: a spawned program is exactly the file named.
TEST_F(ProcessTest, SpawnTriesNoExtension) {
    Install("setup.exe");
    const std::string asked = folder.File("setup");
    EXPECT_EQ(SpawnAndWait(asked, {asked, "x"}).outcome, SpawnOutcome::NotStarted);
    EXPECT_EQ(Recorded(), "");
}

TEST_F(ProcessTest, SpawnOfAHeldFileStartsThatFile) {
    const std::string program = Install("held.exe");
    NoFollowFile held;
    ASSERT_TRUE(held.Open(program, FileAccess::Read));
    EXPECT_EQ(SpawnAndWait(held, {"held", "x"}).ExitCode(), std::optional<int>(0));
    EXPECT_EQ(Recorded(), "held\nx\n");
    NoFollowFile closed;
    EXPECT_EQ(SpawnAndWait(closed, {"closed"}).outcome, SpawnOutcome::NotStarted);
}

TEST_F(ProcessTest, BareNameIsRelativeToTheCurrentFolderNotPath) {
    Install("tool.exe");
    ScratchFolder onPath;
    std::filesystem::copy_file(Korvane::Testing::ArgvRecorderPath(), onPath.File("other.exe"));
    ScopedVariable pathWithOther("PATH", onPath.Path().string());
    const std::filesystem::path previous = std::filesystem::current_path();
    std::filesystem::current_path(folder.Path());
    const auto code = SpawnAndWait("tool.exe", {"tool", "x"}).ExitCode();
    const auto fromPath = SpawnAndWait("other.exe", {"other"}).ExitCode();
    std::filesystem::current_path(previous);
    EXPECT_EQ(code, std::optional<int>(0));
    EXPECT_EQ(Recorded(), "tool\nx\n");
    EXPECT_FALSE(fromPath.has_value());
}

TEST_F(ProcessTest, ExecOfMissingProgramReturns) {
    const auto exec = [this] {
        ExecReplace(folder.File("missing"), {"missing"});
        ExecReplace("", {""});
        std::_Exit(42);
    };
    EXPECT_EXIT(exec(), ::testing::ExitedWithCode(42), "");
}

TEST(ProcessInfoTest, ModuleAndProgramArgumentsNameThisProgram) {
    const std::filesystem::path module = ModulePath();
    EXPECT_TRUE(module.is_absolute()) << module;
    EXPECT_TRUE(std::filesystem::is_regular_file(module)) << module;
    EXPECT_EQ(module.filename().string(), TEST_EXECUTABLE_NAME);
    const std::vector<std::string> arguments = ProgramArguments();
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(std::filesystem::path(arguments[0]).filename().string(), TEST_EXECUTABLE_NAME);
}

TEST(ProcessInfoTest, ThreadIdsTellThreadsApart) {
    const unsigned long mainThread = CurrentThreadId();
    unsigned long otherThread = mainThread;
    std::thread([&otherThread] { otherThread = CurrentThreadId(); }).join();
    EXPECT_NE(otherThread, mainThread);
    EXPECT_EQ(CurrentThreadId(), mainThread);
}

}  // namespace
