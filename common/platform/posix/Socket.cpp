/*
 * Manages a duplicate descriptor of a socket: shutting it down ends traffic on the original too,
 * as both share one socket, while releasing it closes only the duplicate.
 */
#include "platform/Socket.h"

#include <sys/socket.h>
#include <unistd.h>

namespace Korvane::Platform {

std::intptr_t HoldSocket(std::intptr_t socket) {
    if (socket < 0) {
        return kNoSocketHold;
    }
    const int hold = dup(static_cast<int>(socket));
    return hold < 0 ? kNoSocketHold : hold;
}

void ShutdownSocket(std::intptr_t hold) {
    if (hold != kNoSocketHold) {
        shutdown(static_cast<int>(hold), SHUT_RDWR);
    }
}

void ReleaseSocket(std::intptr_t hold) {
    if (hold != kNoSocketHold) {
        close(static_cast<int>(hold));
    }
}

}  // namespace Korvane::Platform
