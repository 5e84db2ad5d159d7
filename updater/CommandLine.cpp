/*
 * Turns the program's arguments into options and can replace the process by the product
 * afterwards. ReadArguments is a small state machine that only reports an unusable line;
 * ParseCommandLine wraps it and ends the process in that case. Relaunch works on its own request,
 * whose first entry names the program.
 */
#include "CommandLine.h"

#include "platform/Process.h"

#include <cstdlib>
#include <iostream>

namespace Korvane::Updater {

const char* const kUsageLine =
    "Usage: updater --product-sku SKU [--server URL] [--affinity AFFINITY] [--installed-version VERSION] "
    "[--check] [--exit-codes] [-- RELAUNCH_ARG [RELAUNCH_ARG ...]]";
const char* const kExampleLine =
    "Example: updater --product-sku myproduct --affinity staging -- \"/Application/Korvane/My Product.app\" "
    "myarg1 myarg2";

std::optional<CommandLineOptions> ReadArguments(const std::vector<std::string>& arguments) {
    enum class State { Option, Value, Relaunch };
    CommandLineOptions options;
    State state = State::Option;
    // Points at the field of `options` that the next word fills; each path into State::Value sets
    // it first, so it is not null there.
    std::string* pendingValue = nullptr;
    for (const std::string& argument : arguments) {
        switch (state) {
        case State::Option:
            if (argument == "--product-sku") {
                pendingValue = &options.sku;
            } else if (argument == "--server") {
                pendingValue = &options.server;
            } else if (argument == "--affinity") {
                pendingValue = &options.affinity;
            } else if (argument == "--installed-version") {
                pendingValue = &options.installedVersion;
            } else if (argument == "--check") {
                options.check = true;
                // Leaves the switch before the state changes, so the word after a flag is read as
                // an option again.
                break;
            } else if (argument == "--exit-codes") {
                options.exitCodes = true;
                break;
            } else if (argument == "--") {
                state = State::Relaunch;
                break;
            } else {
                // Skips this word alone: in "--other --check" the second word still counts.
                break;
            }
            state = State::Value;
            break;
        case State::Value:
            *pendingValue = argument;
            state = State::Option;
            break;
        case State::Relaunch:
            options.relaunchArguments.push_back(argument);
            break;
        }
    }
    // A line ending in "--server" stops in State::Value; one ending in the relaunch arguments
    // passes if the SKU is set.
    if (state == State::Value || options.sku.empty()) {
        return std::nullopt;
    }
    return options;
}

CommandLineOptions ParseCommandLine(const std::vector<std::string>& arguments) {
    // An empty list has no program path to skip, and begin() + 1 would lie beyond its end.
    const std::vector<std::string> withoutProgram(arguments.empty() ? arguments.end() : arguments.begin() + 1,
                                                  arguments.end());
    const std::optional<CommandLineOptions> options = ReadArguments(withoutProgram);
    if (!options) {
        std::cout << kUsageLine << '\n' << kExampleLine << '\n' << std::flush;
        std::exit(1);
    }
    return *options;
}

CommandLineOptions ParseCommandLine() { return ParseCommandLine(Platform::ProgramArguments()); }

std::string RelaunchProgramPath(const std::string& firstArgument) {
    std::string path = firstArgument;
    if (!path.empty() && path.front() == '"') {
        path.erase(0, 1);
    }
    // Checks for empty again, since a path of one lone quote has nothing left after the first
    // removal.
    if (!path.empty() && path.back() == '"') {
        path.pop_back();
    }
    return path;
}

void Relaunch(const RelaunchRequest& request) {
    if (!request || request->empty()) {
        return;
    }
    // Only the path loses its quotes; the argument list goes on unchanged, first entry included.
    Platform::ExecReplace(RelaunchProgramPath(request->front()), *request);
    std::exit(1);
}

}  // namespace Korvane::Updater
