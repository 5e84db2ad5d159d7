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

}  // namespace Korvane::Platform
