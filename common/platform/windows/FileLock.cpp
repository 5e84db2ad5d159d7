#include "platform/FileLock.h"

#include "Text.h"

#include <windows.h>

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
    // No sharing: while this handle is open nobody else can open the file, which is the
    // lock. A reparse point is opened as itself and then refused, never followed.
    const HANDLE file = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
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
    return Result::Taken;
}

bool FileLock::Holds() const { return handle_ != nullptr; }

}  // namespace Korvane::Platform
