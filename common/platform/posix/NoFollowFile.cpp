/*
 * Opens, reads and writes regular files only, refusing a symbolic link as the last part of the
 * path. Open checks the kind of file on the descriptor it has just opened, and the other methods
 * work on that descriptor, so a later change at the path does not redirect them. The object owns
 * the descriptor until Close, which the destructor and each new Open call.
 */
#include "platform/NoFollowFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Korvane::Platform {

namespace {

std::int64_t Nanoseconds(const struct timespec& time) {
    return static_cast<std::int64_t>(time.tv_sec) * 1000000000 + time.tv_nsec;
}

FileFacts FactsOf(const struct stat& info) {
    return FileFacts{static_cast<std::uint64_t>(info.st_size), Nanoseconds(info.st_mtim)};
}

int Flags(FileAccess access) {
    // O_NONBLOCK: opening a pipe planted at the path must not hang; it is refused below.
    const int common = O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    switch (access) {
    case FileAccess::Read:
        return common | O_RDONLY;
    case FileAccess::ReadWrite:
        return common | O_RDWR;
    case FileAccess::CreateNew:
        return common | O_RDWR | O_CREAT | O_EXCL;
    }
    return common | O_RDONLY;
}

}  // namespace

EntryKind EntryKindOf(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0) {
        // These two errors mean that nothing is there. Others, such as denied access, leave that
        // open, so the entry is not reported as missing.
        return errno == ENOENT || errno == ENOTDIR ? EntryKind::Missing : EntryKind::Other;
    }
    return S_ISREG(info.st_mode) ? EntryKind::RegularFile : EntryKind::Other;
}

std::optional<FileFacts> RegularFileFacts(const std::string& path) {
    struct stat info {};
    if (lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    return FactsOf(info);
}

NoFollowFile::~NoFollowFile() { Close(); }

bool NoFollowFile::Open(const std::string& path, FileAccess access) {
    Close();
    const int fd = open(path.c_str(), Flags(access), S_IRUSR | S_IWUSR);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    // O_NONBLOCK served only the opening, so it is taken off again once the file has proved to be
    // a regular one.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return false;
    }
    handle_ = fd;
    path_ = path;
    return true;
}

bool NoFollowFile::IsOpen() const { return handle_ >= 0; }

std::int64_t NoFollowFile::Read(char* data, std::size_t size) {
    for (;;) {
        const ssize_t count = read(static_cast<int>(handle_), data, size);
        // A read broken off by a signal is repeated; otherwise the result is the byte count, 0 at
        // the end of the file or -1 on an error.
        if (count >= 0 || errno != EINTR) {
            return count;
        }
    }
}

bool NoFollowFile::Write(const char* data, std::size_t size) {
    while (size > 0) {
        const ssize_t count = write(static_cast<int>(handle_), data, size);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        // A write may take only part of the data: if 4 of 10 bytes go out, the next round sends
        // the other 6. Zero counts as a failure, or the loop might never end.
        if (count <= 0) {
            return false;
        }
        data += count;
        size -= static_cast<std::size_t>(count);
    }
    return true;
}

bool NoFollowFile::Seek(std::uint64_t position) {
    return lseek(static_cast<int>(handle_), static_cast<off_t>(position), SEEK_SET) == static_cast<off_t>(position);
}

bool NoFollowFile::Truncate(std::uint64_t size) {
    return ftruncate(static_cast<int>(handle_), static_cast<off_t>(size)) == 0;
}

std::optional<FileFacts> NoFollowFile::Facts() const {
    struct stat info {};
    if (handle_ < 0 || fstat(static_cast<int>(handle_), &info) != 0) {
        return std::nullopt;
    }
    return FactsOf(info);
}

bool NoFollowFile::Sync() { return handle_ >= 0 && fsync(static_cast<int>(handle_)) == 0; }

bool NoFollowFile::Close() {
    if (handle_ < 0) {
        return true;
    }
    const bool closed = close(static_cast<int>(handle_)) == 0;
    // Dropped even when close fails, because the number may soon belong to another file and must
    // not be closed twice.
    handle_ = -1;
    path_.clear();
    return closed;
}

bool SyncFolder(const std::string& path) {
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const bool synced = fsync(fd) == 0;
    // close stands first so that it runs even when the sync failed.
    return close(fd) == 0 && synced;
}

}  // namespace Korvane::Platform
