/*
 * Captures log lines in memory by making the object the sink of the process-wide logger. The
 * constructor lowers the thresholds before it registers, WriteLine appends under the mutex, and
 * the queries search a copy taken by Lines(), so logging threads wait only while that copy is
 * made. The logger holds a plain pointer to the object, which must therefore stay in place until
 * its destructor detaches it.
 */
#pragma once

#include "Log.h"

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

namespace Korvane::Testing {

// Records every log line of the process at debug level and above while it exists.
class LogRecorder : public ILogSink {
public:
    LogRecorder() {
        CLog::Instance().SetDefaultThreshold(LOG_DEBUG);
        for (const char* channel : {"web", "init", "description"}) {
            CLog::Instance().SetThreshold(channel, LOG_DEBUG);
        }
        CLog::Instance().SetSink(this);
        CLog::Instance().SetSilentOutput(true);
    }
    ~LogRecorder() override {
        CLog::Instance().SetSilentOutput(false);
        // Detached here, before the members go, so that the logger keeps no pointer to a dead
        // object. The thresholds stay at debug.
        CLog::Instance().SetSink(nullptr);
    }

    void WriteLine(const std::string& line) override {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.push_back(line);
    }

    std::vector<std::string> Lines() const {
        std::lock_guard<std::mutex> lock(mutex_);
        return lines_;
    }
    // Lines of one channel and level name ("error", "debug", ...).
    std::vector<std::string> Lines(const std::string& channel, const std::string& level) const {
        std::vector<std::string> found;
        // Lines() takes the mutex itself, so it must not be held here.
        for (const std::string& line : Lines()) {
            // Matches whole columns: "web" is filled up to 15 characters and "error" to 6, and the
            // separators on both sides keep a longer name from matching.
            if (line.find(" | " + Padded(channel, 15) + " | " + Padded(level, 6) + " | ") != std::string::npos) {
                found.push_back(line);
            }
        }
        return found;
    }
    // Whether any line holds `text`.
    bool Contains(const std::string& text) const {
        const auto lines = Lines();
        return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; });
    }
    // Number of lines holding `text`.
    std::size_t Count(const std::string& text) const {
        const auto lines = Lines();
        return static_cast<std::size_t>(
            std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return line.find(text) != std::string::npos; }));
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        lines_.clear();
    }

private:
    // Text that already fills the width comes back uncut.
    static std::string Padded(const std::string& text, std::size_t width) {
        return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
    }

    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

}  // namespace Korvane::Testing
