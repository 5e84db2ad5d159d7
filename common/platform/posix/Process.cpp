/*
 * Starts programs on POSIX systems and tells the running one its thread id, path and arguments.
 * Both SpawnAndWait overloads check the program file, add a missing owner execute bit and pass on
 * to StartAndWait, which blocks until the child ends. StartDetached leaves the program running on
 * its own, and ExecReplace puts it in place of this process.
 */
#include "platform/Process.h"

#include "platform/CommandLineSplit.h"
#include "platform/ProgramLookup.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>

extern char** environ;

namespace Korvane::Platform {

namespace {

bool IsFile(const std::string& path) {
    struct stat info {};
    return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// The result points into the strings of `arguments`, so that vector must outlive it unchanged. The
// closing null is how the exec calls find the end.
std::vector<char*> ArgumentVector(std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) {
        argv.push_back(argument.data());
    }
    argv.push_back(nullptr);
    return argv;
}

std::string Join(const std::vector<std::string>& parts) {
    std::string joined;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        joined += (i == 0 ? "" : " ") + parts[i];
    }
    return joined;
}

// Starts `path` (a file known to exist) and waits for it.
SpawnResult StartAndWait(const std::string& path, const std::vector<std::string>& arguments) {
    // Joining drops the borders between arguments: {"a", "b c"} and {"a b", "c"} both become "a b
    // c". What the child receives is decided by the split alone.
    std::vector<std::string> childArguments = SplitWindowsCommandLine(Join(arguments));
    if (childArguments.empty()) {
        childArguments.push_back(path);
    }
    std::vector<char*> argv = ArgumentVector(childArguments);
    pid_t child = 0;
    if (posix_spawn(&child, path.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return SpawnResult{};
    }
    int status = 0;
    // A signal handler can interrupt the wait while the child still runs, so EINTR means wait
    // again.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR) {
            return SpawnResult{};
        }
    }
    if (WIFEXITED(status)) {
        return SpawnResult{SpawnOutcome::Ended, WEXITSTATUS(status)};
    }
    // Death by a signal is reported the way shells do it: signal 9 gives 128 + 9 = 137.
    return SpawnResult{SpawnOutcome::Ended, 128 + (WIFSIGNALED(status) ? WTERMSIG(status) : 0)};
}

// A bare name means the current folder, never a PATH search.
std::string WithFolder(const std::string& path) { return path.find('/') == std::string::npos ? "./" + path : path; }

}  // namespace

unsigned long CurrentThreadId() { return static_cast<unsigned long>(syscall(SYS_gettid)); }

std::string ModulePath() {
    Dl_info info{};
    // The loader may know the main program by a relative name, which stops being right once the
    // current folder changes; only an absolute name is taken, otherwise the /proc link answers.
    if (dladdr(reinterpret_cast<void*>(&ModulePath), &info) != 0 && info.dli_fname != nullptr &&
        info.dli_fname[0] == '/') {
        return info.dli_fname;
    }
    char buffer[4096];
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer));
    // readlink adds no terminating null, so the length bounds the text.
    return length > 0 ? std::string(buffer, static_cast<std::size_t>(length)) : std::string();
}

std::vector<std::string> ProgramArguments() {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    const std::string content((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    // Each argument ends with a null byte, and empty ones count: "a\0\0b\0" gives "a", "" and "b".
    // A last piece without its null is still kept.
    while (start < content.size()) {
        const std::size_t end = content.find('\0', start);
        arguments.push_back(content.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) {
            break;
        }
        start = end + 1;
    }
    return arguments;
}

std::string ResolveProgramPath(const std::string& program) { return ResolveProgramExtension(program, IsFile); }

SpawnResult SpawnAndWait(const std::string& program, const std::vector<std::string>& arguments) {
    const std::string path = WithFolder(program);
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return SpawnResult{};
    }
    if ((info.st_mode & S_IXUSR) == 0) {
        chmod(path.c_str(), info.st_mode | S_IXUSR);
    }
    return StartAndWait(path, arguments);
}

SpawnResult SpawnAndWait(const NoFollowFile& program, const std::vector<std::string>& arguments) {
    const std::string path = WithFolder(program.Path());
    const int fd = static_cast<int>(program.NativeHandle());
    struct stat held {};
    struct stat named {};
    // The held descriptor and the name must mean the same file, by device and inode, because the
    // start below goes by name. lstat makes a link under that name fail the S_ISREG test.
    if (fd < 0 || fstat(fd, &held) != 0 || lstat(path.c_str(), &named) != 0 || !S_ISREG(named.st_mode) ||
        held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
        return SpawnResult{};
    }
    if ((held.st_mode & S_IXUSR) == 0) {
        fchmod(fd, held.st_mode | S_IXUSR);
    }
    return StartAndWait(path, arguments);
}

bool StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
    if (!IsFile(program)) {
        return false;
    }
    std::vector<std::string> copy = arguments;
    if (copy.empty()) {
        copy.push_back(program);
    }
    // Built before the fork, since the child may not allocate.
    std::vector<char*> argv = ArgumentVector(copy);
    const pid_t middle = fork();
    if (middle < 0) {
        return false;
    }
    if (middle == 0) {
        // The one thread of a copy of a threaded process: only calls that are safe after
        // fork, nothing that allocates. The middle process ends at once, so that the
        // program's parent is init, never a process that would not reap it.
        if (fork() == 0) {
            // A new session detaches the program from the caller's terminal and its signals.
            setsid();
            const int null = open("/dev/null", O_RDWR);
            if (null >= 0) {
                dup2(null, STDIN_FILENO);
                dup2(null, STDOUT_FILENO);
                dup2(null, STDERR_FILENO);
            }
            // Returns only on failure; _exit then ends the copy without running the parent's exit
            // handlers or flushing its stdio buffers a second time.
            execv(program.c_str(), argv.data());
            _exit(127);
        }
        _exit(0);
    }
    int status = 0;
    // Reaps the middle process, which exits at once, so this wait is short. The result speaks for
    // that process alone; an exit code of 127 from a failed execv does not reach the caller.
    while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Comes back to the caller only when the program was not found or could not be started; on success
// nothing after the call runs.
void ExecReplace(const std::string& program, const std::vector<std::string>& arguments) {
    const std::string path = ResolveProgramPath(program);
    if (path.empty()) {
        return;
    }
    std::vector<std::string> copy = arguments;
    std::vector<char*> argv = ArgumentVector(copy);
    execv(WithFolder(path).c_str(), argv.data());
}

}  // namespace Korvane::Platform
