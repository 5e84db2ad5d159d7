/*
 * Filters, formats and delivers log lines. A logging call asks IsEnabled, which looks at the
 * output switches and then at the channel's threshold, and passes the message to Write, which
 * formats it once for both console and sink. The switches and the sink pointer are atomic, while
 * the thresholds are guarded by a mutex separate from the console's, so printing does not block
 * lookups.
 */
#include "Log.h"

#include "Clock.h"
#include "platform/Process.h"

#include <iomanip>
#include <iostream>

namespace {

// Indexed by level, so the order must follow LogLevel.
constexpr const char* kLevelNames[] = {"debug", "info", "notice", "warning", "error", "except", "assert"};
constexpr const char* kSeparator = " | ";

}  // namespace

const char* LogLevelName(int level) {
    return level >= LOG_DEBUG && level <= LOG_ASSERT ? kLevelNames[level] : "";
}

CLog::CLog() {
    // A stream in an error state would discard its output, so the flags are reset first.
    std::cout.clear();
    startTicks_ = Korvane::SystemTicks();
}

CLog::~CLog() = default;

bool CLog::IsEnabled(const std::string& channel, int level) {
    // With both outputs off the call ends before the lock, and the channel gets no table entry.
    if (!console_.load(std::memory_order_acquire) && !silent_.load(std::memory_order_acquire)) {
        return false;
    }
    std::lock_guard<std::mutex> lock(tableMutex_);
    // An existing entry is kept. A new channel is fixed at the present default, which a later
    // SetDefaultThreshold does not change for it.
    const auto found = thresholds_.try_emplace(channel, defaultThreshold_).first;
    return level >= found->second;
}

std::string CLog::FormatLine(const std::string& channel, int level, const std::string& message) const {
    std::ostringstream line;
    // The first column is milliseconds since construction: 25,000,000 ticks print as 2500.
    line << std::left << "[LOG] " << std::setw(6)
         << static_cast<std::int32_t>((Korvane::SystemTicks() - startTicks_) / 10000) << kSeparator
         << std::setw(5) << Korvane::Platform::CurrentThreadId() << kSeparator << std::setw(15) << channel
         << kSeparator << std::setw(6) << LogLevelName(level) << kSeparator << message << '\n';
    return line.str();
}

void CLog::Write(const std::string& channel, int level, const std::ostringstream& message) {
    const std::string line = FormatLine(channel, level, message.str());
    if (console_.load(std::memory_order_acquire)) {
        const char* colour = level == LOG_WARNING ? "\x1b[1;33m" : level == LOG_ERROR ? "\x1b[1;31m" : "";
        std::lock_guard<std::mutex> lock(outputMutex_);
        std::cout << colour << line << "\x1b[0m" << std::flush;
    }
    // The sink gets the line without colour codes and outside outputMutex_, so calls from several
    // threads may overlap in it.
    if (ILogSink* sink = sink_.load(std::memory_order_acquire)) {
        sink->WriteLine(line);
    }
}

void CLog::SetConsoleOutput(bool on) { console_.store(on, std::memory_order_release); }

void CLog::SetSilentOutput(bool on) { silent_.store(on, std::memory_order_release); }

void CLog::SetSink(ILogSink* sink) { sink_.store(sink, std::memory_order_release); }

void CLog::SetThreshold(const std::string& channel, int level) {
    std::lock_guard<std::mutex> lock(tableMutex_);
    thresholds_[channel] = level;
}

void CLog::SetDefaultThreshold(int level) {
    std::lock_guard<std::mutex> lock(tableMutex_);
    defaultThreshold_ = level;
}
