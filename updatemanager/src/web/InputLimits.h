#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace Korvane::UpdateManager {

// The limits on what the program reads from a server, each in this one place.

// A response head: at most this many bytes, in header lines of at most
// kHeaderLineLimit bytes each, and at most kHeaderFieldLimit fields. Chunk-size lines
// (with their extensions) and the trailer of a chunked body have the same caps.
constexpr std::size_t kHeadLimit = 64 * 1024;
constexpr std::size_t kHeaderLineLimit = 8 * 1024;
constexpr std::size_t kHeaderFieldLimit = 100;
// Bytes of a refused answer's body that are read (and logged); the connection is then
// dropped instead of reading the rest.
constexpr std::size_t kErrorBodyLimit = 4096;
// Longest a resources request may take in total, from connecting to the body's end.
constexpr std::chrono::seconds kResourcesDeadline{60};
// A transfer that receives fewer than kLowSpeedBytes within kLowSpeedWindow is
// abandoned as Interrupted.
constexpr std::int64_t kLowSpeedBytes = 1024;
constexpr std::chrono::seconds kLowSpeedWindow{60};

}  // namespace Korvane::UpdateManager
