/*
 * Opens and describes plain disk files without following a link in the last path component. Open
 * stores a handle only after checking what it really opened, and reading, writing, seeking and
 * resizing then go through that handle until Close. A handle_ of -1, the value of
 * INVALID_HANDLE_VALUE, marks the closed state.
 */
#include "platform/NoFollowFile.h"

#include "Text.h"

#include <windows.h>

namespace Korvane::Platform {

namespace {

HANDLE Handle(std::intptr_t handle) { return reinterpret_cast<HANDLE>(handle); }

std::wstring Wide(const std::string& path) { return Windows::WidePath(path); }

// Counts 100-nanosecond steps since 1601, the FILETIME scale.
std::int64_t Ticks(const FILETIME& time) {
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

// The cast must come before the shift, as a DWORD has only 32 bits: high 1 and low 5 give
// 4294967301.
std::uint64_t Size(DWORD high, DWORD low) { return (static_cast<std::uint64_t>(high) << 32) | low; }

// A plain file: no folder, no device, no link or other reparse point.
bool IsPlainFile(DWORD attributes) {
    return (attributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DEVICE)) == 0;
}

}  // namespace

EntryKind EntryKindOf(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data)) {
        const DWORD error = GetLastError();
        // Missing is kept for the two errors that prove absence; a refused access, for instance,
        // gives Other.
        return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? EntryKind::Missing : EntryKind::Other;
    }
    return IsPlainFile(data.dwFileAttributes) ? EntryKind::RegularFile : EntryKind::Other;
}

std::optional<FileFacts> RegularFileFacts(const std::string& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    // This call describes a link itself, not its target, so IsPlainFile can turn links away.
    if (!GetFileAttributesExW(Wide(path).c_str(), GetFileExInfoStandard, &data) ||
        !IsPlainFile(data.dwFileAttributes)) {
        return std::nullopt;
    }
    return FileFacts{Size(data.nFileSizeHigh, data.nFileSizeLow), Ticks(data.ftLastWriteTime)};
}

NoFollowFile::~NoFollowFile() { Close(); }

bool NoFollowFile::Open(const std::string& path, FileAccess access) {
    // Lets go of the file held before, even if the new open then fails.
    Close();
    const DWORD rights = access == FileAccess::Read ? GENERIC_READ : GENERIC_READ | GENERIC_WRITE;
    // CREATE_NEW fails when the name already exists, so CreateNew does not touch an existing file.
    const DWORD disposition = access == FileAccess::CreateNew ? CREATE_NEW : OPEN_EXISTING;
    // Others may read the file while it is open, never write, rename or delete it.
    // FILE_FLAG_OPEN_REPARSE_POINT opens a link itself, which is then refused.
    const HANDLE file = CreateFileW(Wide(path).c_str(), rights, FILE_SHARE_READ, nullptr, disposition,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        return false;
    }
    BY_HANDLE_FILE_INFORMATION info{};
    // Asked of the open handle, not the path, so the answer is about the very file that will be
    // used.
    if (GetFileType(file) != FILE_TYPE_DISK || !GetFileInformationByHandle(file, &info) ||
        !IsPlainFile(info.dwFileAttributes)) {
        CloseHandle(file);
        return false;
    }
    handle_ = reinterpret_cast<std::intptr_t>(file);
    path_ = path;
    return true;
}

bool NoFollowFile::IsOpen() const { return handle_ != -1; }

// Returns the bytes read, 0 at the end of the file and -1 on failure. One call reads at most
// 0x40000000 bytes, which keeps the size within a DWORD, so callers must expect less than they
// asked for.
std::int64_t NoFollowFile::Read(char* data, std::size_t size) {
    DWORD count = 0;
    const DWORD asked = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
    if (!ReadFile(Handle(handle_), data, asked, &count, nullptr)) {
        return -1;
    }
    return count;
}

bool NoFollowFile::Write(const char* data, std::size_t size) {
    while (size > 0) {
        DWORD count = 0;
        const DWORD asked = size > 0x40000000 ? 0x40000000 : static_cast<DWORD>(size);
        // Success with no bytes written counts as failure, or the loop could run forever. A size
        // of 0x50000000 goes out as 0x40000000 and then 0x10000000.
        if (!WriteFile(Handle(handle_), data, asked, &count, nullptr) || count == 0) {
            return false;
        }
        data += count;
        size -= count;
    }
    return true;
}

bool NoFollowFile::Seek(std::uint64_t position) {
    LARGE_INTEGER distance{};
    distance.QuadPart = static_cast<LONGLONG>(position);
    return SetFilePointerEx(Handle(handle_), distance, nullptr, FILE_BEGIN) != 0;
}

// Sets the length without moving the file position, unlike SetEndOfFile; a size beyond the end
// makes the file longer.
bool NoFollowFile::Truncate(std::uint64_t size) {
    FILE_END_OF_FILE_INFO end{};
    end.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
    return SetFileInformationByHandle(Handle(handle_), FileEndOfFileInfo, &end, sizeof(end)) != 0;
}

std::optional<FileFacts> NoFollowFile::Facts() const {
    BY_HANDLE_FILE_INFORMATION info{};
    if (handle_ == -1 || !GetFileInformationByHandle(Handle(handle_), &info)) {
        return std::nullopt;
    }
    return FileFacts{Size(info.nFileSizeHigh, info.nFileSizeLow), Ticks(info.ftLastWriteTime)};
}

bool NoFollowFile::Sync() { return handle_ != -1 && FlushFileBuffers(Handle(handle_)) != 0; }

// Closing twice is harmless and returns true. The handle is forgotten even when CloseHandle
// reports an error, so it is not closed again.
bool NoFollowFile::Close() {
    if (handle_ == -1) {
        return true;
    }
    const bool closed = CloseHandle(Handle(handle_)) != 0;
    handle_ = -1;
    path_.clear();
    return closed;
}

// Reports only whether the path names an existing folder; nothing is flushed here.
bool SyncFolder(const std::string& path) {
    const DWORD attributes = GetFileAttributesW(Wide(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace Korvane::Platform
