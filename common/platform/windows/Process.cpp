#include "platform/Process.h"

#include "Text.h"
#include "platform/CommandLineSplit.h"
#include "platform/ProgramLookup.h"
#include "platform/ProgramStart.h"

#include <windows.h>
#include <objbase.h>
#include <process.h>
#include <shellapi.h>

#include <cstdio>

namespace Korvane::Platform {

namespace {

// Resolves a program path; the file system is asked in UTF-16.
std::string Resolve(const std::string& program) {
    return ResolveProgramExtension(program, [](const std::string& candidate) {
        const DWORD attributes = GetFileAttributesW(Windows::WidePath(candidate).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    });
}

// CreateProcessW (and so the runtime's exec) finds no program whose path has MAX_PATH
// characters or more, in the "\\?\\" form or not: such a program is started by its
// short (8.3) path where the volume keeps short names, and by the long one otherwise.
std::wstring StartablePath(const std::wstring& path) {
    if (path.size() < MAX_PATH) {
        return path;
    }
    const DWORD size = GetShortPathNameW(path.c_str(), nullptr, 0);
    if (size == 0) {
        return path;
    }
    std::wstring shortPath(size, L'\0');
    const DWORD written = GetShortPathNameW(path.c_str(), shortPath.data(), size);
    if (written == 0 || written >= size) {
        return path;
    }
    shortPath.resize(written);
    return shortPath;
}

std::vector<std::wstring> WidenAll(const std::vector<std::string>& texts) {
    std::vector<std::wstring> wide;
    for (const std::string& text : texts) {
        wide.push_back(Windows::Widen(text, CP_UTF8));
    }
    return wide;
}

std::vector<const wchar_t*> ArgumentVector(const std::vector<std::wstring>& arguments) {
    std::vector<const wchar_t*> argv;
    for (const std::wstring& argument : arguments) {
        argv.push_back(argument.c_str());
    }
    argv.push_back(nullptr);
    return argv;
}

// Joins `texts` from index `first` on with single spaces.
std::wstring JoinedFrom(const std::vector<std::wstring>& texts, std::size_t first) {
    std::wstring joined;
    for (std::size_t i = first; i < texts.size(); ++i) {
        joined += (joined.empty() ? L"" : L" ") + texts[i];
    }
    return joined;
}

// Waits for `process` to end and closes it: its exit code, or NotStarted when waiting
// or reading the code fails.
SpawnResult WaitAndClose(HANDLE process) {
    DWORD exitCode = 0;
    const bool ended =
        WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &exitCode);
    CloseHandle(process);
    if (!ended) {
        return SpawnResult{};
    }
    return SpawnResult{SpawnOutcome::Ended, static_cast<int>(exitCode)};
}

// Starts `program` as the invoking user; the process handle, or null with the system's
// error in `error`.
HANDLE StartDirect(const std::wstring& program, std::wstring commandLine, DWORD& error) {
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process)) {
        error = GetLastError();
        return nullptr;
    }
    CloseHandle(process.hThread);
    error = ERROR_SUCCESS;
    return process.hProcess;
}

// Starts `program` through the consent prompt; the process handle, or null with the
// system's error in `error` (ERROR_CANCELLED when the user refused).
HANDLE StartElevated(const std::wstring& program, const std::wstring& parameters, DWORD& error) {
    // The shell may use COM; an apartment this thread already has is kept as it is.
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    SHELLEXECUTEINFOW execute{};
    execute.cbSize = sizeof(execute);
    execute.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
    execute.lpVerb = L"runas";
    execute.lpFile = program.c_str();
    execute.lpParameters = parameters.empty() ? nullptr : parameters.c_str();
    execute.nShow = SW_SHOWNORMAL;
    const BOOL started = ShellExecuteExW(&execute);
    error = started ? ERROR_SUCCESS : GetLastError();
    if (SUCCEEDED(com)) {
        CoUninitialize();
    }
    if (started && execute.hProcess == nullptr) {
        // The shell handed the file to something that is no process of its own.
        error = ERROR_INVALID_HANDLE;
    }
    return started ? execute.hProcess : nullptr;
}

}  // namespace

unsigned long CurrentThreadId() { return GetCurrentThreadId(); }

// A module path may pass MAX_PATH: the buffer grows until the name fits, up to the
// longest path Windows has. When the module holding this code is unknown, the
// executable's path is the answer (the layer is linked statically into it).
std::string ModulePath() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&ModulePath), &module)) {
        std::fprintf(stderr, "GetModuleHandleExW returned %d\n", static_cast<int>(GetLastError()));
        module = nullptr;
    }
    for (DWORD size = MAX_PATH; size <= 32768; size *= 2) {
        std::wstring buffer(size, L'\0');
        const DWORD written = GetModuleFileNameW(module, buffer.data(), size);
        if (written == 0) {
            std::fprintf(stderr, "GetModuleFileNameW returned %d\n", static_cast<int>(GetLastError()));
            return std::string();
        }
        if (written < size) {
            buffer.resize(written);
            return Windows::Utf8Path(buffer);
        }
    }
    return std::string();
}

std::vector<std::string> ProgramArguments() {
    std::vector<std::string> arguments;
    const LPCWSTR line = GetCommandLineW();
    if (line == nullptr) {
        std::fprintf(stderr, "GetCommandLineW returned no command line\n");
        return arguments;
    }
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(line, &count);
    if (split == nullptr) {
        std::fprintf(stderr, "CommandLineToArgvW returned %d\n", static_cast<int>(GetLastError()));
        return arguments;
    }
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Windows::Narrow(split[i], CP_UTF8));
    }
    LocalFree(split);
    return arguments;
}

std::string ResolveProgramPath(const std::string& program) { return Resolve(program); }

// CreateProcessW with the application name given starts exactly that file: no PATH
// search, no extension added. The command line is the arguments joined by single
// spaces, with no quoting added. A program whose manifest asks for administrator
// rights makes CreateProcessW fail with ERROR_ELEVATION_REQUIRED; the same file is
// then started with the "runas" verb, which shows the consent prompt.
SpawnResult SpawnAndWait(const std::string& program, const std::vector<std::string>& arguments) {
    const std::wstring path = StartablePath(Windows::WidePath(program));
    const std::vector<std::wstring> wide = WidenAll(arguments);
    DWORD error = ERROR_SUCCESS;
    HANDLE process = StartDirect(path, JoinedFrom(wide, 0), error);
    StartStep step = NextStartStep(StartMethod::Direct, error);
    if (step == StartStep::TryElevated) {
        process = StartElevated(path, JoinedFrom(wide, 1), error);
        step = NextStartStep(StartMethod::Elevated, error);
    }
    switch (step) {
    case StartStep::Started:
        return WaitAndClose(process);
    case StartStep::Cancelled:
        return SpawnResult{SpawnOutcome::Cancelled, 0};
    case StartStep::TryElevated:
    case StartStep::Failed:
        break;
    }
    return SpawnResult{};
}

// The handle was opened with FILE_SHARE_READ alone: while it is open, which it stays
// until the start has returned, nobody can write, rename or delete the file, and
// once the child runs its image is mapped and cannot change either.
SpawnResult SpawnAndWait(const NoFollowFile& program, const std::vector<std::string>& arguments) {
    if (!program.IsOpen()) {
        return SpawnResult{};
    }
    return SpawnAndWait(program.Path(), arguments);
}

// The runtime library's exec joins the argument vector with single spaces and adds no
// quoting, which is the command line ExecReplace promises.

bool StartDetached(const std::string& program, const std::vector<std::string>& arguments) {
    const std::wstring path = StartablePath(Windows::WidePath(program));
    std::wstring line = Windows::Widen(JoinWindowsCommandLine(arguments.empty() ? std::vector<std::string>{program}
                                                                                 : arguments),
                                       CP_UTF8);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, FALSE, DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP,
                        nullptr, nullptr, &startup, &process)) {
        return false;
    }
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return true;
}

void ExecReplace(const std::string& program, const std::vector<std::string>& arguments) {
    const std::wstring path = StartablePath(Windows::WidePath(Resolve(program)));
    const std::vector<std::wstring> wide = WidenAll(arguments);
    const std::vector<const wchar_t*> argv = ArgumentVector(wide);
    _wexecv(path.c_str(), argv.data());
}

}  // namespace Korvane::Platform
