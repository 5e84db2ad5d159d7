/*
 * Creates a folder along with any missing parents, then checks through an open descriptor that it
 * belongs to the effective user and has mode 0700. Relative and empty paths are refused.
 */
#include "platform/OwnerOnlyFolder.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace Korvane::Platform {

namespace {

// Creates the folder when missing, parents first; an existing one is left as it is.
bool MakeFolder(const std::string& path) {
    if (mkdir(path.c_str(), S_IRWXU) == 0 || errno == EEXIST) {
        return true;
    }
    const std::size_t separator = path.find_last_of('/');
    if (errno != ENOENT || separator == std::string::npos || separator == 0) {
        return false;
    }
    return MakeFolder(path.substr(0, separator)) && (mkdir(path.c_str(), S_IRWXU) == 0 || errno == EEXIST);
}

}  // namespace

bool CreateOwnerOnlyFolder(const std::string& path) {
    if (path.empty() || path.front() != '/' || !MakeFolder(path)) {
        return false;
    }
    // O_NOFOLLOW refuses a link as the last path component. Owner and mode are read and changed
    // through this descriptor, so both concern the same folder.
    const int fd = open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    struct stat info {};
    const bool owned = fstat(fd, &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid();
    // The mask covers the setgid and sticky bits too, so 02700 goes through fchmod just as 0755
    // does.
    const bool ownerOnly = owned && ((info.st_mode & 07777) == S_IRWXU || fchmod(fd, S_IRWXU) == 0);
    close(fd);
    return ownerOnly;
}

}  // namespace Korvane::Platform
