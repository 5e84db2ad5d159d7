#pragma once

#include <string>
#include <vector>

namespace Korvane::Platform {

// Splits a command line the way CommandLineToArgvW does: white space separates
// arguments, double quotes group, 2n backslashes before a quote give n backslashes
// and a quote, 2n+1 give n backslashes and a literal quote, "" inside quotes is a
// literal quote, and the first argument (the program name) ends at the next quote or
// white space with no backslash processing. An empty line gives no arguments.
std::vector<std::string> SplitWindowsCommandLine(const std::string& commandLine);

// The command line that SplitWindowsCommandLine splits back into `arguments`: each one
// quoted when it is empty or holds white space or a quote, with the backslashes before
// a quote (or before the closing quote) doubled. The first argument, the program name,
// must hold no quote.
std::string JoinWindowsCommandLine(const std::vector<std::string>& arguments);

}  // namespace Korvane::Platform
