#include "platform/Process.h"

#include "Text.h"
#include "platform/ProgramLookup.h"

#include <windows.h>
#include <process.h>
#include <shellapi.h>

#include <cstdio>

namespace Korvane::Platform {

namespace {

// Resolves a program path given in `codePage`; the result has the same encoding.
std::string ResolveIn(const std::string& program, UINT codePage) {
    return ResolveProgramExtension(program, [codePage](const std::string& candidate) {
        const DWORD attributes = GetFileAttributesW(Windows::Widen(candidate, codePage).c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    });
}

std::vector<std::wstring> WidenAll(const std::vector<std::string>& texts, UINT codePage) {
    std::vector<std::wstring> wide;
    for (const std::string& text : texts) {
        wide.push_back(Windows::Widen(text, codePage));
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

}  // namespace

unsigned long CurrentThreadId() { return GetCurrentThreadId(); }

std::string ModulePath() {
    HMODULE module = nullptr;
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCSTR>(&ModulePath), &module)) {
        std::fprintf(stderr, "GetModuleHandle returned %d\n", static_cast<int>(GetLastError()));
        module = nullptr;
    }
    char buffer[MAX_PATH] = {};
    if (GetModuleFileNameA(module, buffer, MAX_PATH) == 0) {
        std::fprintf(stderr, "GetModuleFileNameA returned %d\n", static_cast<int>(GetLastError()));
        return std::string();
    }
    return buffer;
}

std::vector<std::string> ProgramArguments() {
    std::vector<std::string> arguments;
    int count = 0;
    LPWSTR* split = CommandLineToArgvW(GetCommandLineW(), &count);
    if (split == nullptr) {
        return arguments;
    }
    for (int i = 0; i < count; ++i) {
        arguments.push_back(Windows::Narrow(split[i], CP_UTF8));
    }
    LocalFree(split);
    return arguments;
}

std::string ResolveProgramPath(const std::string& program) { return ResolveIn(program, CP_ACP); }

// CreateProcessW with the application name given starts exactly that file: no PATH
// search, no extension added. The command line is the arguments joined by single
// spaces, with no quoting added.
std::optional<int> SpawnAndWait(const std::string& program, const std::vector<std::string>& arguments) {
    std::wstring commandLine;
    for (const std::wstring& argument : WidenAll(arguments, CP_ACP)) {
        commandLine += (commandLine.empty() ? L"" : L" ") + argument;
    }
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(Windows::Widen(program, CP_ACP).c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, nullptr, &startup, &process)) {
        return std::nullopt;
    }
    CloseHandle(process.hThread);
    DWORD exitCode = 0;
    const bool ended = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 &&
                       GetExitCodeProcess(process.hProcess, &exitCode);
    CloseHandle(process.hProcess);
    if (!ended) {
        return std::nullopt;
    }
    return static_cast<int>(exitCode);
}

// The handle was opened with FILE_SHARE_READ alone: while it is open, which it stays
// until CreateProcessW has returned, nobody can write, rename or delete the file, and
// once the child runs its image is mapped and cannot change either.
std::optional<int> SpawnAndWait(const NoFollowFile& program, const std::vector<std::string>& arguments) {
    if (!program.IsOpen()) {
        return std::nullopt;
    }
    return SpawnAndWait(program.Path(), arguments);
}

// The runtime library's exec joins the argument vector with single spaces and adds no
// quoting, which is the command line ExecReplace promises.

void ExecReplace(const std::string& program, const std::vector<std::string>& arguments) {
    const std::wstring path = Windows::Widen(ResolveIn(program, CP_UTF8), CP_UTF8);
    const std::vector<std::wstring> wide = WidenAll(arguments, CP_UTF8);
    const std::vector<const wchar_t*> argv = ArgumentVector(wide);
    _wexecv(path.c_str(), argv.data());
}

}  // namespace Korvane::Platform
