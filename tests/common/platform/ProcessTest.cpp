#include "platform/Process.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace Korvane::Platform;
using Korvane::Testing::ReadFile;
using Korvane::Testing::TempFolder;

// Copies the recording helper into a fresh folder under a chosen name.
class ProcessTest : public ::testing::Test {
protected:
    std::string Install(const std::string& name, bool executable = true) {
        const std::string path = folder.File(name);
        boost::filesystem::copy_file(Korvane::Testing::ArgvRecorderPath(), path);
        if (!executable) {
            chmod(path.c_str(), 0644);
        }
        return path;
    }
    std::string Recorded() { return ReadFile(record); }

    void SetUp() override {
        setenv("ARGV_RECORD_FILE", record.c_str(), 1);
        unsetenv("ARGV_EXIT_CODE");
    }
    void TearDown() override {
        unsetenv("ARGV_RECORD_FILE");
        unsetenv("ARGV_EXIT_CODE");
    }

    TempFolder folder;
    std::string record = folder.File("record.txt");
};

TEST_F(ProcessTest, SpawnSplitsTheJoinedLineByWindowsRules) {
    const std::string program = Install("My Setup.exe");
    const auto code = SpawnAndWait(program, {"\"" + program + "\"", "/VERYSILENT", "/NORESTART", "/DIR=\"a b\" /LOG"});
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(*code, 0);
    EXPECT_EQ(Recorded(), program + "\n/VERYSILENT\n/NORESTART\n/DIR=a b\n/LOG\n");
}

TEST_F(ProcessTest, SpawnReportsExitCodes) {
    const std::string program = Install("setup.exe");
    for (const int expected : {0, 3, 194}) {
        setenv("ARGV_EXIT_CODE", std::to_string(expected).c_str(), 1);
        const auto code = SpawnAndWait(program, {program});
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(*code, expected);
    }
}

TEST_F(ProcessTest, SpawnMakesTheDownloadExecutableAndRefusesWhatIsMissing) {
    const std::string program = Install("download.exe", false);
    EXPECT_EQ(SpawnAndWait(program, {program}), std::optional<int>(0));
    struct stat info {};
    ASSERT_EQ(stat(program.c_str(), &info), 0);
    EXPECT_NE(info.st_mode & S_IXUSR, 0u);
    EXPECT_FALSE(SpawnAndWait(folder.File("missing.exe"), {"x"}).has_value());
    EXPECT_FALSE(SpawnAndWait(folder.Path().string(), {"x"}).has_value());  // a folder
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
        {{"app"}, "app", "app"},                   // POSIX fallback to the bare name
        {{"app.exe"}, "app.exe", "app.exe"},       // an extension is never changed
        {{"app.exe"}, "other", "other"},
    };
    for (const Case& c : cases) {
        TempFolder cwd;
        for (const std::string& file : c.files) {
            Korvane::Testing::WriteFile(cwd.File(file), "");
        }
        EXPECT_EQ(ResolveProgramPath(cwd.File(c.asked)), cwd.File(c.resolved)) << c.asked;
    }
}

TEST_F(ProcessTest, BareNameIsRelativeToTheCurrentFolderNotPath) {
    Install("tool.exe");
    const std::string previous = boost::filesystem::current_path().string();
    boost::filesystem::current_path(folder.Path());
    const auto code = SpawnAndWait("tool", {"tool", "x"});
    const auto fromPath = SpawnAndWait("true", {"true"});  // /usr/bin/true is not looked for
    boost::filesystem::current_path(previous);
    EXPECT_EQ(code, std::optional<int>(0));
    EXPECT_EQ(Recorded(), "tool\nx\n");
    EXPECT_FALSE(fromPath.has_value());
}

TEST_F(ProcessTest, ExecReplacesTheProcessWithArgumentsAsGiven) {
    const std::string program = Install("product");
    const auto exec = [&program] {
        setenv("ARGV_EXIT_CODE", "7", 1);
        ExecReplace(program, {"\"" + program + "\"", "my arg", "--server"});
        std::_Exit(99);
    };
    EXPECT_EXIT(exec(), ::testing::ExitedWithCode(7), "");
    EXPECT_EQ(Recorded(), "\"" + program + "\"\nmy arg\n--server\n");
}

TEST_F(ProcessTest, ExecOfMissingProgramReturns) {
    const auto exec = [this] {
        ExecReplace(folder.File("missing"), {"missing"});
        ExecReplace("", {""});
        std::_Exit(42);
    };
    EXPECT_EXIT(exec(), ::testing::ExitedWithCode(42), "");
}

TEST(ProcessInfoTest, ModuleArgumentsAndThreadId) {
    EXPECT_EQ(boost::filesystem::path(ModulePath()).filename().string(), "common_test");
    const std::vector<std::string> arguments = ProgramArguments();
    ASSERT_FALSE(arguments.empty());
    EXPECT_EQ(boost::filesystem::path(arguments[0]).filename().string(), "common_test");
    EXPECT_EQ(CurrentThreadId(), static_cast<unsigned long>(getpid()));  // the main thread
}

}  // namespace
