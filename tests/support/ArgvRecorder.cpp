// A tiny program that tests start as a child or exec into. It writes its arguments as
// the platform layer reads them (program path first; on Windows the command line split
// by CommandLineToArgvW, in UTF-8), one per line, to the file named by ARGV_RECORD_FILE
// (or, with ARGV_RECORD_FOLDER instead, to the file there named after the program: an
// installer and a product that are both this program keep records apart), its working
// folder to the file named by ARGV_WORKDIR_FILE, then waits (at most a
// minute) until the file named by ARGV_WAIT_FILE exists, and exits with the code named
// by ARGV_EXIT_CODE (0 when unset), or with the first line of the file named by
// ARGV_EXIT_CODE_FILE, which it then removes from the file (successive runs exit with
// successive lines). With ARGV_END_PARENT set it first ends the process that started it,
// at once and from outside (Windows: TerminateProcess; POSIX: SIGKILL), as a user's task
// manager would. Each variable is optional.
#include "platform/Process.h"

#ifdef _WIN32
#include <windows.h>
// After windows.h, which it needs.
#include <tlhelp32.h>
#else
#include <csignal>
#include <unistd.h>
#endif

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

namespace {

void EndParent() {
#ifdef _WIN32
    const DWORD self = GetCurrentProcessId();
    DWORD parent = 0;
    const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        return;
    }
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == self) {
            parent = entry.th32ParentProcessID;
        }
    }
    CloseHandle(snapshot);
    if (const HANDLE process = parent != 0 ? OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, parent) : nullptr) {
        TerminateProcess(process, 1);
        WaitForSingleObject(process, 10000);
        CloseHandle(process);
    }
#else
    kill(getppid(), SIGKILL);
#endif
}

}  // namespace

int main() {
    const std::vector<std::string> arguments = Korvane::Platform::ProgramArguments();
    std::filesystem::path record;
    if (const char* file = std::getenv("ARGV_RECORD_FILE")) {
        record = file;
    } else if (const char* folder = std::getenv("ARGV_RECORD_FOLDER"); folder != nullptr && !arguments.empty()) {
        record = std::filesystem::path(folder) / std::filesystem::u8path(arguments[0]).stem().concat(".txt");
    }
    if (!record.empty()) {
        std::ofstream out(record, std::ios::binary | std::ios::trunc);
        for (const std::string& argument : arguments) {
            out << argument << '\n';
        }
    }
    if (const char* workdir = std::getenv("ARGV_WORKDIR_FILE")) {
        std::ofstream(workdir, std::ios::binary | std::ios::trunc) << std::filesystem::current_path().string() << '\n';
    }
    if (std::getenv("ARGV_END_PARENT") != nullptr) {
        EndParent();
    }
    if (const char* wait = std::getenv("ARGV_WAIT_FILE")) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!std::filesystem::exists(wait) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
    if (const char* codes = std::getenv("ARGV_EXIT_CODE_FILE")) {
        std::string first;
        std::string rest;
        {
            std::ifstream in(codes, std::ios::binary);
            std::getline(in, first);
            rest.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::ofstream(codes, std::ios::binary | std::ios::trunc) << rest;
        return std::atoi(first.c_str());
    }
    const char* code = std::getenv("ARGV_EXIT_CODE");
    return code != nullptr ? std::atoi(code) : 0;
}
