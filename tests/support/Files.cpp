/*
 * Whole-file reads and writes in binary mode, reproducible byte strings, and a polling read for
 * files that another process may still be writing.
 */
#include "Files.h"

#include <chrono>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

namespace Korvane::Testing {

std::string RandomBytes(unsigned seed, std::size_t count) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes) {
        // The cast keeps the low eight bits of each generated number.
        c = static_cast<char>(random());
    }
    return bytes;
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ReadFileWhenItReads(const std::string& path, const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    std::string content = ReadFile(path);
    // The content is compared before the clock, so a match returns at once. Otherwise the file is
    // read again every 20 ms, and a half-written file simply counts as a mismatch.
    while (content != expected && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        content = ReadFile(path);
    }
    return content;
}

std::string ArgvRecorderPath() { return ARGV_RECORDER_PATH; }

}  // namespace Korvane::Testing
