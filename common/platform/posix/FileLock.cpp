#include "platform/FileLock.h"

#include <cerrno>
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
    const int descriptor = open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        return Result::Failed;
    }
    int locked;
    do {
        locked = flock(descriptor, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
        const bool held = errno == EWOULDBLOCK;
        close(descriptor);
        return held ? Result::Held : Result::Failed;
    }
    handle_ = std::make_unique<Handle>(Handle{descriptor});
    return Result::Taken;
}

bool FileLock::Holds() const { return handle_ != nullptr; }

}  // namespace Korvane::Platform
