#include "platform/Socket.h"

#include <winsock2.h>
#include <windows.h>

namespace Korvane::Platform {

// A duplicated socket handle is meant for another process; within one process the
// socket itself is the hold, so a hold taken just before the owner closes the socket
// may end a later socket with the same handle.
std::intptr_t HoldSocket(std::intptr_t socket) {
    return static_cast<SOCKET>(socket) == INVALID_SOCKET ? kNoSocketHold : socket;
}

// Shutting a socket down does not end a receive that another thread is blocked in:
// that receive is cancelled as the handle's pending I/O, whichever thread issued it.
void ShutdownSocket(std::intptr_t hold) {
    if (hold != kNoSocketHold) {
        shutdown(static_cast<SOCKET>(hold), SD_BOTH);
        CancelIoEx(reinterpret_cast<HANDLE>(hold), nullptr);
    }
}

void ReleaseSocket(std::intptr_t) {}

}  // namespace Korvane::Platform
