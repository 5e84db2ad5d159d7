#pragma once

#include <cstddef>
#include <string>

namespace Korvane::Testing {

// Writes `content` to `path`, replacing the file.
void WriteFile(const std::string& path, const std::string& content);
// The whole content of a file; "" when it cannot be read.
std::string ReadFile(const std::string& path);
// The content of `path` once it reads `expected`, or whatever it holds after 30
// seconds: for a file that a process which nobody waits for writes.
std::string ReadFileWhenItReads(const std::string& path, const std::string& expected);

// `count` bytes that no compression shrinks: the first of std::mt19937 seeded with
// `seed`, one byte per number. The same seed gives the same bytes.
std::string RandomBytes(unsigned seed, std::size_t count);

// Path of the argument-recording helper program built with the tests.
std::string ArgvRecorderPath();

}  // namespace Korvane::Testing
