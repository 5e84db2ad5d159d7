#pragma once

#include <cstdint>

namespace Korvane::Platform {

// A hold on a connected socket that lets another thread end its connection while the
// owning thread may be blocked reading it. Holds are numbers; kNoSocketHold is none.
constexpr std::intptr_t kNoSocketHold = -1;

// Takes a hold on the native socket `socket`. On POSIX the hold is a descriptor of its
// own for the same connection, so it stays valid when the owner closes the socket; on
// Windows it is the socket itself. kNoSocketHold when it cannot be taken. Any thread.
std::intptr_t HoldSocket(std::intptr_t socket);

// Ends the held connection in both directions: reads blocked on it return at once,
// later reads and writes fail. Any thread.
void ShutdownSocket(std::intptr_t hold);

// Gives the hold back. Any thread, once per hold.
void ReleaseSocket(std::intptr_t hold);

}  // namespace Korvane::Platform
