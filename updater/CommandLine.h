#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Korvane::Updater {

// The option values of `updater --product-sku SKU [--server URL] [--affinity A] [-- ARGS]`.
struct CommandLineOptions {
    std::string sku;
    std::string server;
    std::string affinity;
};

// Process-wide relaunch state: the arguments after "--" (written by the parsing) and
// whether the product is to be started again (written at shutdown).
extern std::vector<std::string> g_relaunchArguments;
extern bool g_relaunchRequested;

extern const char* const kUsageLine;
extern const char* const kExampleLine;

// Reads the arguments (program path excluded) left to right: option words are exact
// and case-sensitive; the word after an option is its value whatever it is; other
// words before "--" are ignored; everything after "--" is appended to
// `relaunchArguments`. Nothing when an option lacks its value or the SKU is empty.
std::optional<CommandLineOptions> ReadArguments(const std::vector<std::string>& arguments,
                                                std::vector<std::string>& relaunchArguments);

// ReadArguments over `arguments` (program path first) into g_relaunchArguments; on an
// unusable line prints the two usage lines to standard output and exits with code 1.
CommandLineOptions ParseCommandLine(const std::vector<std::string>& arguments);

// ParseCommandLine over the process's own command line.
CommandLineOptions ParseCommandLine();

// The program path of a relaunch: the first argument without one leading and one
// trailing double quote.
std::string RelaunchProgramPath(const std::string& firstArgument);

// Returns when no relaunch is wanted (flag clear or no arguments). Otherwise replaces
// the process by the product, or exits with code 1 when it cannot be started.
void Relaunch();

}  // namespace Korvane::Updater
