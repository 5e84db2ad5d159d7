#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace Korvane::Platform {

// An exclusive lock that one process at a time holds on a file, for as long as the
// object lives (a process that ends, however, lets it go). The file (absolute, UTF-8)
// is created owner-only when missing and never opened through a link; its holder
// writes its process id in it. POSIX: flock on the open file, not inherited by
// programs started later; Windows: the file opened with no sharing but reading. Not
// copyable; any thread.
class FileLock {
public:
    FileLock();
    ~FileLock();
    FileLock(const FileLock&) = delete;
    FileLock& operator=(const FileLock&) = delete;

    enum class Result {
        Taken,  // this object holds the lock now
        Held,   // another process holds it
        Failed  // the file cannot be opened or locked
    };
    // Tries once, without waiting, to take the lock on `path`; an object that holds a
    // lock lets it go first.
    Result TryTake(const std::string& path);
    bool Holds() const;

    // The process id that the holder of the lock on `path` wrote; nothing when the file
    // cannot be read or names none.
    static std::optional<std::int64_t> Holder(const std::string& path);

private:
    // The process id that the first bytes of a lock file name; nothing for none.
    static std::optional<std::int64_t> HolderIn(const std::string& text);

    struct Handle;
    std::unique_ptr<Handle> handle_;
};

}  // namespace Korvane::Platform
