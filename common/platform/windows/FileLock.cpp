#include "platform/FileLock.h"

#include "Text.h"

#include <windows.h>

#include <string>

namespace Korvane::Platform {

struct FileLock::Handle {
    HANDLE file = INVALID_HANDLE_VALUE;
};

FileLock::FileLock() = default;

FileLock::~FileLock() {
    if (handle_) {
        CloseHandle(handle_->file);
    }
}

FileLock::Result FileLock::TryTake(const std::string& path) {
    if (handle_) {
        CloseHandle(handle_->file);
    }
    handle_.reset();
    const std::wstring wide = Windows::WidePath(path);
    if (wide.empty()) {
        return Result::Failed;
    }
    // No sharing but reading: while this handle is open nobody else can open the file to
    // write, which is the lock, and others may read the holder's id. A reparse point is
    // opened as itself and then refused, never followed.
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return GetLastError() == ERROR_SHARING_VIOLATION ? Result::Held : Result::Failed;
    }
    BY_HANDLE_FILE_INFORMATION information{};
    if (!GetFileInformationByHandle(file, &information) ||
        (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        CloseHandle(file);
        return Result::Failed;
    }
    handle_ = std::make_unique<Handle>(Handle{file});
    // Unwritten, the lock holds all the same; only a second updater cannot name this one.
    const std::string id = std::to_string(GetCurrentProcessId()) + "\n";
    DWORD written = 0;
    if (SetEndOfFile(file)) {
        WriteFile(file, id.data(), static_cast<DWORD>(id.size()), &written, nullptr);
    }
    return Result::Taken;
}

std::optional<std::int64_t> FileLock::Holder(const std::string& path) {
    const std::wstring wide = Windows::WidePath(path);
    const HANDLE file = wide.empty() ? INVALID_HANDLE_VALUE
                                     : CreateFileW(wide.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                                   nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return std::nullopt;
    }
    char text[32];
    DWORD count = 0;
    const bool read = ReadFile(file, text, sizeof text, &count, nullptr) != 0;
    CloseHandle(file);
    return read && count > 0 ? HolderIn(std::string(text, count)) : std::nullopt;
}

}  // namespace Korvane::Platform
