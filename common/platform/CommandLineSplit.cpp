#include "platform/CommandLineSplit.h"

namespace Korvane::Platform {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::vector<std::string> SplitWindowsCommandLine(const std::string& commandLine) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    const std::size_t n = commandLine.size();
    if (n == 0) {
        return arguments;
    }

    // The program name: quoted up to the next quote, or up to white space; no escapes.
    std::string program;
    if (commandLine[0] == '"') {
        ++i;
        while (i < n && commandLine[i] != '"') {
            program += commandLine[i++];
        }
        if (i < n) {
            ++i;
        }
    } else {
        while (i < n && !IsBlank(commandLine[i])) {
            program += commandLine[i++];
        }
    }
    arguments.push_back(program);

    while (true) {
        while (i < n && IsBlank(commandLine[i])) {
            ++i;
        }
        if (i >= n) {
            break;
        }
        std::string argument;
        int quotes = 0;  // 1 while inside a quoted part
        std::size_t backslashes = 0;
        while (i < n) {
            const char c = commandLine[i];
            if (IsBlank(c) && quotes == 0) {
                break;
            }
            if (c == '\\') {
                argument += c;
                ++backslashes;
                ++i;
                continue;
            }
            if (c == '"') {
                if (backslashes % 2 == 0) {
                    argument.resize(argument.size() - backslashes / 2);
                    ++quotes;
                } else {
                    argument.resize(argument.size() - backslashes / 2 - 1);
                    argument += '"';
                }
                backslashes = 0;
                ++i;
                // A run of quotes: every third one is a literal quote.
                while (i < n && commandLine[i] == '"') {
                    if (++quotes == 3) {
                        argument += '"';
                        quotes = 0;
                    }
                    ++i;
                }
                if (quotes == 2) {
                    quotes = 0;
                }
                continue;
            }
            argument += c;
            backslashes = 0;
            ++i;
        }
        arguments.push_back(argument);
    }
    return arguments;
}

std::string JoinWindowsCommandLine(const std::vector<std::string>& arguments) {
    std::string line;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (i > 0) {
            line += ' ';
        }
        if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
            line += argument;
            continue;
        }
        line += '"';
        std::size_t backslashes = 0;
        for (const char c : argument) {
            if (c == '\\') {
                ++backslashes;
                continue;
            }
            // Backslashes before a quote are doubled, and the quote escaped; elsewhere
            // they stand as they are.
            line.append(c == '"' ? backslashes * 2 + 1 : backslashes, '\\');
            backslashes = 0;
            line += c;
        }
        line.append(backslashes * 2, '\\');
        line += '"';
    }
    return line;
}

}  // namespace Korvane::Platform
