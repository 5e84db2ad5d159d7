#pragma once

#include <optional>
#include <string>
#include <vector>

namespace Korvane::Updater {

// The values of `updater --product-sku SKU [--server URL] [--affinity A]
// [--installed-version VERSION] [--check] [--exit-codes] [-- ARGS]`.
struct CommandLineOptions {
    std::string sku;
    std::string server;
    std::string affinity;
    // The version of the product installed now, as the product says; "0.0" when it
    // does not, so that any release is newer.
    std::string installedVersion = "0.0";
    // --check: no window; the query's outcome as one line of JSON and as the exit code.
    bool check = false;
    // --exit-codes: the window's exit code is the run's outcome code too.
    bool exitCodes = false;
    // The arguments after "--", which start the product again; empty without them.
    std::vector<std::string> relaunchArguments;
};

extern const char* const kUsageLine;
extern const char* const kExampleLine;

// Reads the arguments (program path excluded) left to right: option words are exact
// and case-sensitive; the word after an option is its value whatever it is ("--check"
// and "--exit-codes" take none); other words before "--" are ignored; everything after
// "--" is a relaunch argument.
// Nothing when an option lacks its value or the SKU is empty.
std::optional<CommandLineOptions> ReadArguments(const std::vector<std::string>& arguments);

// ReadArguments over `arguments` (program path first); on an unusable line prints the
// two usage lines to standard output and exits with code 1.
CommandLineOptions ParseCommandLine(const std::vector<std::string>& arguments);

// ParseCommandLine over the process's own command line.
CommandLineOptions ParseCommandLine();

// The program path of a relaunch: the first argument without one leading and one
// trailing double quote.
std::string RelaunchProgramPath(const std::string& firstArgument);

// The arguments that start the product again once the updater has ended; nothing when
// the product is not to be started.
using RelaunchRequest = std::optional<std::vector<std::string>>;

// Returns when no relaunch is wanted (no request, or a request without arguments).
// Otherwise replaces the process by the product, the first argument naming the program
// (RelaunchProgramPath), or exits with code 1 when it cannot be started.
void Relaunch(const RelaunchRequest& request);

}  // namespace Korvane::Updater
