#include "install/Installer.h"

#include "Log.h"
#include "platform/Process.h"

#include <vector>

namespace Korvane::UpdateManager {

namespace {

const char* const kChannel = "install";

// The path as the child's first argument: in double quotes, unless it has them.
std::string QuotedPath(const std::string& path) {
    std::string quoted = path;
    if (path.empty() || path.front() != '"') {
        quoted.insert(quoted.begin(), '"');
    }
    if (path.empty() || path.back() != '"') {
        quoted.push_back('"');
    }
    return quoted;
}

// Starts the program at exactly `path` with its command line and waits for it; true
// on exit code 0. `held`, when given, is that program's file, held open until the
// start. `kind` names it in the log ("installer", "uninstaller").
bool RunProgram(const char* kind, const std::string& path, bool silent, const std::string& extraArgument,
                const Platform::NoFollowFile* held) {
    Log(kChannel, LOG_INFO, "Open", silent ? " silent" : "", " ", kind, " ", path);
    const std::string quoted = QuotedPath(path);
    std::vector<std::string> arguments{quoted};
    if (silent) {
        arguments.emplace_back("/VERYSILENT");
        arguments.emplace_back("/NORESTART");
    }
    if (!extraArgument.empty()) {
        arguments.push_back(extraArgument);
    }
    // A path that came quoted (as uninstall commands often are) names the program
    // without its quotes: no system starts a file whose name is in quotes.
    const std::string program = quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : path;
    const std::optional<int> exitCode =
        held != nullptr ? Platform::SpawnAndWait(*held, arguments) : Platform::SpawnAndWait(program, arguments);
    if (!exitCode) {
        Log(kChannel, LOG_ERROR, "Could not start ", kind, " ", program);
        return false;
    }
    if (*exitCode != 0) {
        Log(kChannel, LOG_ERROR, "The ", kind, " ", program, " ended with exit code ", *exitCode);
        return false;
    }
    return true;
}

}  // namespace

bool Installer::RunInstaller(const std::string& path, bool silent) {
    const std::string quoted = QuotedPath(path);
    Platform::NoFollowFile program;
    // A file that cannot be opened so is one that cannot be started.
    program.Open(quoted.substr(1, quoted.size() - 2), Platform::FileAccess::Read);
    const bool succeeded = RunProgram("installer", path, silent, extra_argument, &program);
    extra_argument.clear();
    return succeeded;
}

bool Installer::RunInstaller(const Platform::NoFollowFile& program, bool silent) {
    const bool succeeded = RunProgram("installer", program.Path(), silent, extra_argument, &program);
    extra_argument.clear();
    return succeeded;
}

bool RunUninstaller(const std::string& path, bool silent) {
    return RunProgram("uninstaller", path, silent, std::string(), nullptr);
}

}  // namespace Korvane::UpdateManager
