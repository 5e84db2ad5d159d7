/*
 * Holds an exclusive flock for as long as its descriptor stays open, and writes the owner's
 * process id into the locked file. The handle is set only once the lock is won. Holder reads the
 * id without testing the lock, and releasing does not erase it, so the id may belong to a process
 * that has let go.
 */
#include "platform/FileLock.h"

#include <cerrno>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace Korvane::Platform {

struct FileLock::Handle {
    int descriptor = -1;
};

FileLock::FileLock() = default;

FileLock::~FileLock() {
    if (handle_ && handle_->descriptor >= 0) {
        close(handle_->descriptor);  // closing the last descriptor lets the lock go
    }
}

FileLock::Result FileLock::TryTake(const std::string& path) {
    if (handle_ && handle_->descriptor >= 0) {
        close(handle_->descriptor);
    }
    handle_.reset();
    // Opened without O_TRUNC, because another process may hold the lock and its id must stay
    // readable.
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return Result::Failed;
    }
    int locked;
    do {
        locked = flock(descriptor, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        // Read before close, which may change errno.
        const bool held = errno == EWOULDBLOCK;
        close(descriptor);
        return held ? Result::Held : Result::Failed;
    }
    handle_ = std::make_unique<Handle>(Handle{descriptor});
    // Unwritten, the lock holds all the same; only a second updater cannot name this one.
    const std::string id = std::to_string(getpid()) + "\n";
    [[maybe_unused]] const bool named =
        ftruncate(descriptor, 0) == 0 && pwrite(descriptor, id.data(), id.size(), 0) == static_cast<ssize_t>(id.size());
    return Result::Taken;
}

std::optional<std::int64_t> FileLock::Holder(const std::string& path) {
    const int descriptor = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (descriptor < 0) {
        return std::nullopt;
    }
    char text[32];
    const ssize_t count = read(descriptor, text, sizeof text);
    close(descriptor);
    return count > 0 ? HolderIn(std::string(text, static_cast<std::size_t>(count))) : std::nullopt;
}

}  // namespace Korvane::Platform
