#include "install/Installer.h"

#include "Log.h"
#include "platform/Process.h"
#include "platform/SystemPrograms.h"

#include <optional>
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

// Starts `program` with `arguments` and waits for it; true on exit code 0. `held`,
// when given, is that program's file, held open until the start. `kind` names it in
// the log ("installer", "uninstaller").
bool StartAndWait(const char* kind, const std::string& program, const std::vector<std::string>& arguments,
                  const Platform::NoFollowFile* held) {
    const Platform::SpawnResult result =
        held != nullptr ? Platform::SpawnAndWait(*held, arguments) : Platform::SpawnAndWait(program, arguments);
    if (result.outcome == Platform::SpawnOutcome::Cancelled) {
        Log(kChannel, LOG_ERROR, "The ", kind, " ", program, " was cancelled by the user");
        return false;
    }
    const std::optional<int> exitCode = result.ExitCode();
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

// The path without the double quotes around it, if it has them.
std::string Unquoted(const std::string& quoted) {
    return quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : quoted;
}

// Runs the installer at `path`, which `held` holds open (unless it could not be
// opened), as its kind asks; see Installer::RunInstaller.
bool RunInstallerOfKind(InstallerKind kind, const std::string& silentArguments, const std::string& path,
                        const Platform::NoFollowFile& held, bool silent, const std::string& extraArgument) {
    Log(kChannel, LOG_INFO, "Open", silent ? " silent " : " ", InstallerKindName(kind), " installer ", path);
    const std::string quoted = QuotedPath(path);
    std::vector<std::string> arguments{quoted};
    std::string program = Unquoted(quoted);
    const Platform::NoFollowFile* started = &held;
    if (kind == InstallerKind::Msi) {
        // The package is read by the system's installer program while `held` keeps it
        // as it was checked; that program is what starts.
        program = Platform::PackageInstallerProgram();
        if (!held.IsOpen() || program.empty()) {
            Log(kChannel, LOG_ERROR, "Could not start installer ", path,
                held.IsOpen() ? ": this system has no package installer" : "");
            return false;
        }
        arguments = {QuotedPath(program), "/i", quoted};
        started = nullptr;
    }
    if (silent) {
        switch (kind) {
        case InstallerKind::Inno:
            arguments.insert(arguments.end(), {"/VERYSILENT", "/NORESTART"});
            break;
        case InstallerKind::Nsis:
            arguments.emplace_back("/S");
            break;
        case InstallerKind::Msi:
            arguments.insert(arguments.end(), {"/qn", "/norestart"});
            break;
        case InstallerKind::Custom:
            arguments.push_back(silentArguments);
            break;
        }
    }
    if (!extraArgument.empty()) {
        arguments.push_back(extraArgument);
    }
    return StartAndWait("installer", program, arguments, started);
}

}  // namespace

bool Installer::RunInstaller(const std::string& path, bool silent) {
    const std::string quoted = QuotedPath(path);
    Platform::NoFollowFile program;
    // A file that cannot be opened so is one that cannot be started.
    program.Open(Unquoted(quoted), Platform::FileAccess::Read);
    const bool succeeded = RunInstallerOfKind(kind, silent_arguments, path, program, silent, extra_argument);
    extra_argument.clear();
    return succeeded;
}

bool Installer::RunInstaller(const Platform::NoFollowFile& program, bool silent) {
    const bool succeeded = RunInstallerOfKind(kind, silent_arguments, program.Path(), program, silent, extra_argument);
    extra_argument.clear();
    return succeeded;
}

bool RunUninstaller(const std::string& path, bool silent) {
    const char* const kind = "uninstaller";
    Log(kChannel, LOG_INFO, "Open", silent ? " silent" : "", " ", kind, " ", path);
    const std::string quoted = QuotedPath(path);
    std::vector<std::string> arguments{quoted};
    if (silent) {
        arguments.emplace_back("/VERYSILENT");
        arguments.emplace_back("/NORESTART");
    }
    // A path that came quoted (as uninstall commands often are) names the program
    // without its quotes: no system starts a file whose name is in quotes.
    return StartAndWait(kind, Unquoted(quoted), arguments, nullptr);
}

}  // namespace Korvane::UpdateManager
