#include "install/Installer.h"

#include "Log.h"
#include "platform/Process.h"
#include "platform/SystemPrograms.h"

#include <optional>
#include <thread>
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

// Starts `program` with `arguments` and waits for it: its exit code, or nothing (logged)
// when it did not start or the user cancelled it. `held`, when given, is that program's
// file, held open until the start. `kind` names it in the log ("installer",
// "uninstaller").
std::optional<int> StartAndWait(const char* kind, const std::string& program, const std::vector<std::string>& arguments,
                                const Platform::NoFollowFile* held) {
    const Platform::SpawnResult result =
        held != nullptr ? Platform::SpawnAndWait(*held, arguments) : Platform::SpawnAndWait(program, arguments);
    if (result.outcome == Platform::SpawnOutcome::Cancelled) {
        Log(kChannel, LOG_ERROR, "The ", kind, " ", program, " was cancelled by the user");
        return std::nullopt;
    }
    const std::optional<int> exitCode = result.ExitCode();
    if (!exitCode) {
        Log(kChannel, LOG_ERROR, "Could not start ", kind, " ", program);
    }
    return exitCode;
}

void LogFailedExit(const char* kind, const std::string& program, int exitCode) {
    Log(kChannel, LOG_ERROR, "The ", kind, " ", program, " ended with exit code ", exitCode);
}

// The path without the double quotes around it, if it has them.
std::string Unquoted(const std::string& quoted) {
    return quoted.size() >= 2 ? quoted.substr(1, quoted.size() - 2) : quoted;
}

// How an installer is started: the program, its arguments and the file held open
// until the start (nothing for a package, which the system's installer reads).
struct InstallerStart {
    std::string program;
    std::vector<std::string> arguments;
    const Platform::NoFollowFile* held = nullptr;
};

// The start of the installer at `path`, which `held` holds open (unless it could not be
// opened), as its kind asks; see Installer::RunInstaller. Nothing (logged) when it cannot
// be started.
std::optional<InstallerStart> StartOfKind(InstallerKind kind, const std::string& silentArguments,
                                          const std::string& path, const Platform::NoFollowFile& held, bool silent,
                                          const std::string& extraArgument) {
    Log(kChannel, LOG_INFO, "Open", silent ? " silent " : " ", InstallerKindName(kind), " installer ", path);
    const std::string quoted = QuotedPath(path);
    InstallerStart start{Unquoted(quoted), {quoted}, &held};
    if (kind == InstallerKind::Msi) {
        // The package is read by the system's installer program while `held` keeps it
        // as it was checked; that program is what starts.
        start.program = Platform::PackageInstallerProgram();
        if (!held.IsOpen() || start.program.empty()) {
            Log(kChannel, LOG_ERROR, "Could not start installer ", path,
                held.IsOpen() ? ": this system has no package installer" : "");
            return std::nullopt;
        }
        start.arguments = {QuotedPath(start.program), "/i", quoted};
        start.held = nullptr;
    }
    if (silent) {
        switch (kind) {
        case InstallerKind::Inno:
            start.arguments.insert(start.arguments.end(), {"/VERYSILENT", "/NORESTART"});
            break;
        case InstallerKind::Nsis:
            start.arguments.emplace_back("/S");
            break;
        case InstallerKind::Msi:
            start.arguments.insert(start.arguments.end(), {"/qn", "/norestart"});
            break;
        case InstallerKind::Custom:
            start.arguments.push_back(silentArguments);
            break;
        }
    }
    if (!extraArgument.empty()) {
        start.arguments.push_back(extraArgument);
    }
    return start;
}

}  // namespace

bool Installer::RunInstaller(const std::string& path, bool silent) {
    const std::string quoted = QuotedPath(path);
    Platform::NoFollowFile program;
    // A file that cannot be opened so is one that cannot be started.
    program.Open(Unquoted(quoted), Platform::FileAccess::Read);
    return RunHeld(path, program, silent);
}

bool Installer::RunInstaller(const Platform::NoFollowFile& program, bool silent) {
    return RunHeld(program.Path(), program, silent);
}

bool Installer::RunHeld(const std::string& path, const Platform::NoFollowFile& program, bool silent) {
    exit_code.reset();
    const std::optional<InstallerStart> start =
        StartOfKind(kind, silent_arguments, path, program, silent, extra_argument);
    extra_argument.clear();
    if (!start) {
        return false;
    }
    for (int retry = 0;; ++retry) {
        exit_code = StartAndWait("installer", start->program, start->arguments, start->held);
        if (exit_code != kInstallerBusy || retry >= busy_retries) {
            break;
        }
        Log(kChannel, LOG_WARNING, "The installer ", start->program,
            " reports another installation in progress (exit code ", kInstallerBusy, "); it runs again in ",
            busy_wait.count(), " ms");
        std::this_thread::sleep_for(busy_wait);
    }
    if (!exit_code) {
        return false;
    }
    if (*exit_code == kInstallerRestartNeeded || *exit_code == kInstallerRestartStarted) {
        Log(kChannel, LOG_INFO, "The installer ", start->program, " ended with exit code ", *exit_code,
            ": installed, the system must restart");
        restart_needed = true;
        return true;
    }
    if (*exit_code != 0) {
        LogFailedExit("installer", start->program, *exit_code);
        return false;
    }
    return true;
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
    const std::string program = Unquoted(quoted);
    const std::optional<int> exitCode = StartAndWait(kind, program, arguments, nullptr);
    if (exitCode && *exitCode != 0) {
        LogFailedExit(kind, program, *exitCode);
    }
    return exitCode == 0;
}

}  // namespace Korvane::UpdateManager
