// The Windows command-line split, round-tripped: arguments (the input split at NUL
// bytes) quoted by the documented rules and joined behind a program name come back
// from SplitWindowsCommandLine as they were.
#include "FuzzSupport.h"
#include "platform/CommandLineSplit.h"

#include <vector>

using namespace Korvane;

namespace {

// One argument as the Windows rules read it back: bare when it has no blank or quote,
// else in quotes with backslashes doubled before a quote and at the end.
std::string QuotedArgument(const std::string& argument) {
    if (!argument.empty() && argument.find_first_of(" \t\n\v\"") == std::string::npos) {
        return argument;
    }
    std::string quoted = "\"";
    std::size_t backslashes = 0;
    for (const char c : argument) {
        if (c == '\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == '"' ? 2 * backslashes + 1 : backslashes, '\\');
        quoted += c;
        backslashes = 0;
    }
    quoted.append(2 * backslashes, '\\');
    return quoted + '"';
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments{"C:\\Program Files\\App\\setup.exe"};
    std::string line = "\"" + arguments[0] + "\"";
    std::string current;
    const std::string text = Fuzzing::Text(data, size);
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '\0') {
            arguments.push_back(current);
            line += " " + QuotedArgument(current);
            current.clear();
        } else {
            current += text[i];
        }
    }
    Fuzzing::Check(Platform::SplitWindowsCommandLine(line) == arguments, "split gives back the quoted arguments");
    // Any line at all splits without fault.
    Platform::SplitWindowsCommandLine(text);
    return 0;
}
