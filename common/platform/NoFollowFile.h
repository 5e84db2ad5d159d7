#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace Korvane::Platform {

// What a path names, looked at without following a link at its end.
enum class EntryKind {
    Missing,      // nothing there
    RegularFile,  // a plain file
    Other         // a link, a folder, a device, a pipe, a socket, a Windows reparse point
};
EntryKind EntryKindOf(const std::string& path);

// Size and last modification time of a regular file. `modified` counts in the
// system's own units (nanoseconds since 1970 on POSIX, 100 ns since 1601 on Windows):
// only compared for equality.
struct FileFacts {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
};

// The facts of the regular file at `path`, no link followed; nothing for anything else.
std::optional<FileFacts> RegularFileFacts(const std::string& path);

enum class FileAccess {
    Read,       // an existing file, for reading; on Windows others may only read it while it is open
    ReadWrite,  // an existing file, for reading and writing in place
    CreateNew   // a new file for reading and writing, private to the user; refused when anything is at the path
};

// One regular file, opened without following a link at the end of its path: POSIX
// opens with O_NOFOLLOW | O_CLOEXEC (and O_EXCL when creating); Windows refuses reparse
// points. Anything that is not a regular file is refused. Closes when destroyed.
// Used by one thread at a time. Paths are UTF-8; on Windows long ones take the \\?\ form.
class NoFollowFile {
public:
    NoFollowFile() = default;
    ~NoFollowFile();
    NoFollowFile(const NoFollowFile&) = delete;
    NoFollowFile& operator=(const NoFollowFile&) = delete;

    // Opens `path`, closing what was open before; false when it cannot be opened, or
    // names a link or anything else than a regular file.
    bool Open(const std::string& path, FileAccess access);
    bool IsOpen() const;
    const std::string& Path() const { return path_; }

    // Reads up to `size` bytes at the current position: the number read, 0 at the end
    // of the file, -1 on an error.
    std::int64_t Read(char* data, std::size_t size);
    // Writes all `size` bytes at the current position; false on an error.
    bool Write(const char* data, std::size_t size);
    // Moves the current position to `position` from the start; false on an error.
    bool Seek(std::uint64_t position);
    // Cuts the file to `size` bytes; false on an error.
    bool Truncate(std::uint64_t size);
    // The open file's size and modification time; nothing on an error.
    std::optional<FileFacts> Facts() const;
    // Makes what was written to the file durable (fsync on POSIX, FlushFileBuffers on
    // Windows); false on an error or when nothing is open.
    bool Sync();
    // Closes the file; false when closing reported an error. True when nothing is open.
    bool Close();

    // The system's handle (a file descriptor on POSIX, a HANDLE on Windows), for the
    // platform layer's own use; -1 when nothing is open.
    std::intptr_t NativeHandle() const { return handle_; }

private:
    std::intptr_t handle_ = -1;
    std::string path_;
};

// Makes the entries of the folder at `path` durable, such as a file just renamed into
// it. POSIX: fsync of the folder. Windows offers no flush of a folder's entries short
// of the whole volume, so there it only checks that the folder exists. False on an error.
bool SyncFolder(const std::string& path);

}  // namespace Korvane::Platform
