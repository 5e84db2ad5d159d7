#pragma once

#include "platform/NoFollowFile.h"

#include <optional>
#include <string>
#include <vector>

namespace Korvane::Platform {

// Id of the calling thread as the system numbers threads.
unsigned long CurrentThreadId();

// Full path of the module (executable or shared library) that holds this code;
// empty when the system cannot tell.
std::string ModulePath();

// The process's arguments, program path first, as UTF-8. Windows splits its command
// line with CommandLineToArgvW; empty when that fails.
std::vector<std::string> ProgramArguments();

// Program lookup of ExecReplace: the path is not searched on PATH (a bare name is
// relative to the current folder); when the file name has no extension, ".com",
// ".exe", ".bat" and ".cmd" are tried in this order and the first existing file wins.
// When none exists the name comes back unchanged: POSIX programs usually have no
// extension, while Windows then fails to start it.
std::string ResolveProgramPath(const std::string& program);

// How a started program ended up.
enum class SpawnOutcome {
    Ended,       // it ran and ended; SpawnResult::exitCode holds its exit code
    NotStarted,  // it could not be started, or waiting for it failed
    Cancelled    // Windows asked the user for administrator rights to start it and the user refused
};

struct SpawnResult {
    SpawnOutcome outcome = SpawnOutcome::NotStarted;
    int exitCode = 0;  // meaningful for SpawnOutcome::Ended only

    // The exit code when the program ended; nothing otherwise.
    std::optional<int> ExitCode() const {
        return outcome == SpawnOutcome::Ended ? std::optional<int>(exitCode) : std::nullopt;
    }
};

// Starts exactly the file `program` names as a child process and waits for it: no
// PATH search (a bare name is relative to the current folder) and no extension tried.
// Its command line is `arguments` joined by single spaces, no quoting added (a POSIX
// child receives that line split by the Windows rules, so one element may carry
// several arguments). The child inherits environment and working folder; on POSIX the
// program file is made executable for its owner first. On Windows a program whose
// manifest asks for administrator rights is started again through the consent prompt
// ("runas"), with the arguments after the first as its parameters; a refusal there is
// SpawnOutcome::Cancelled. Texts are UTF-8.
SpawnResult SpawnAndWait(const std::string& program, const std::vector<std::string>& arguments);

// SpawnAndWait for the file that `program` holds open (read access), started from the
// path it was opened with while the handle stays open. On Windows the handle lets
// others only read the file, so nobody can change or replace it before the child has
// started; on POSIX the start is refused unless the path still names the open file.
SpawnResult SpawnAndWait(const NoFollowFile& program, const std::vector<std::string>& arguments);

// Starts exactly the file `program` names as a process of its own and returns at once:
// `arguments` are its argument vector (the program name first), each reaching it as
// given (Windows: JoinWindowsCommandLine). It outlives this process and its exec: POSIX
// starts it in a session of its own, as a child of init, with standard input and output
// on /dev/null; Windows detaches it from any console and hands it no handles. False
// when it cannot be started (no such file, no process to be had); POSIX cannot tell
// whether the program itself then fails to run. Texts are UTF-8.
bool StartDetached(const std::string& program, const std::vector<std::string>& arguments);

// Replaces the current process by `program` (exec semantics) with `arguments` as its
// argument vector, passed as given (Windows joins them by single spaces). Returns
// only when the program could not be started. Texts are UTF-8.
void ExecReplace(const std::string& program, const std::vector<std::string>& arguments);

}  // namespace Korvane::Platform
