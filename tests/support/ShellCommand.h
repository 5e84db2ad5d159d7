#pragma once

#include <string>

namespace Korvane::Testing {

// What a command printed (standard output and standard error together) and its exit
// code (-1 when it did not exit normally).
struct CommandResult {
    int exitCode;
    std::string output;
};

// Runs `command` through the shell and waits for it.
CommandResult RunShellCommand(const std::string& command);

// `text` quoted for the shell as one word.
std::string ShellQuoted(const std::string& text);

}  // namespace Korvane::Testing
