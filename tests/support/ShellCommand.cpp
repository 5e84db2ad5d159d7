/*
 * Runs a command through popen, collects its output until the pipe closes, then takes the exit
 * code.
 */
#include "ShellCommand.h"

#include <sys/wait.h>

#include <array>
#include <cstdio>

namespace Korvane::Testing {

CommandResult RunShellCommand(const std::string& command) {
    FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) {
        return CommandResult{-1, ""};
    }
    std::string output;
    std::array<char, 4096> buffer{};
    while (std::size_t n = std::fread(buffer.data(), 1, buffer.size(), pipe)) {
        output.append(buffer.data(), n);
    }
    // Called after reading to the end, so the command cannot block on a full pipe while it is
    // waited for.
    const int status = pclose(pipe);
    return CommandResult{WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::string ShellQuoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        // A single quote cannot occur inside single quotes, so it closes them, adds an escaped
        // quote and reopens them: it's becomes 'it'\''s'.
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return quoted + "'";
}

}  // namespace Korvane::Testing
