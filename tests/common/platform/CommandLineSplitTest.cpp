#include "CommandLineCases.h"
#include "Environment.h"
#include "Files.h"
#include "ScratchFolder.h"
#include "platform/CommandLineSplit.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

namespace {

using Korvane::Platform::SplitWindowsCommandLine;
using Korvane::Testing::CommandLineCases;

TEST(CommandLineSplitTest, WindowsRules) {
    for (const auto& [line, expected] : CommandLineCases()) {
        EXPECT_EQ(SplitWindowsCommandLine(line), expected) << line;
    }
}

// Every argument vector (the program name without quotes) is joined into a line that
// splits back into it.
TEST(CommandLineSplitTest, AJoinedLineSplitsBackIntoItsArguments) {
    const std::vector<std::vector<std::string>> vectors = {
        {"prog"},
        {"C:\\Program Files\\App\\updater.exe", "--send-outcome-report", "https://h/r?sku=a%20b&code=3"},
        {"p", ""},
        {"p", "a b", "\tc"},
        {"p", "a\"b", "\"", "\"\""},
        {"p", "C:\\dir\\", "C:\\a b\\", "a\\\\\"b", "\\\\"},
        {"p", "\xd0\xaf \xe5\xbc\xa0"},
    };
    for (const auto& arguments : vectors) {
        const std::string line = Korvane::Platform::JoinWindowsCommandLine(arguments);
        EXPECT_EQ(SplitWindowsCommandLine(line), arguments) << line;
    }
}

bool IsAscii(const std::string& text) {
    for (const char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) {
            return false;
        }
    }
    return true;
}

// A child started with a command line reads the arguments the split promises.
TEST(CommandLineSplitTest, ChildProgramArgumentsAgreeWithTheSplit) {
    Korvane::Testing::ScratchFolder folder;
    const std::string record = folder.File("record.txt");
    Korvane::Testing::ScopedVariable recordFile("ARGV_RECORD_FILE", record);
    Korvane::Testing::ScopedVariable exitCode("ARGV_EXIT_CODE", std::nullopt);
    for (const auto& [line, expected] : CommandLineCases()) {
        if (line.empty() || !IsAscii(line)) {
            continue;
        }
        std::string expectedRecord;
        for (const std::string& argument : SplitWindowsCommandLine(line)) {
            expectedRecord += argument + "\n";
        }
        EXPECT_EQ(Korvane::Platform::SpawnAndWait(Korvane::Testing::ArgvRecorderPath(), {line}).ExitCode(),
                  std::optional<int>(0))
            << line;
        EXPECT_EQ(Korvane::Testing::ReadFile(record), expectedRecord) << line;
    }
}

}  // namespace
