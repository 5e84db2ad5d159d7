#pragma once

#include "Singleton.h"

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>
#include <sstream>
#include <string>

// Log levels; a channel logs the levels at or above its threshold.
enum LogLevel : int {
    LOG_DEBUG = 0,
    LOG_INFO = 1,
    LOG_NOTICE = 2,
    LOG_WARNING = 3,
    LOG_ERROR = 4,
    LOG_EXCEPT = 5,
    LOG_ASSERT = 6
};

// Name of a level as it appears in a line ("debug" ... "assert"); "" outside 0..6.
const char* LogLevelName(int level);

// Receives every finished line (with its newline) while it is set.
class ILogSink {
public:
    virtual ~ILogSink() = default;
    virtual void WriteLine(const std::string& line) = 0;
};

// The process-wide logger. Every output starts switched off: IsEnabled answers false
// and nothing is written until SetConsoleOutput or SetSilentOutput switches one on.
// Any thread may log; lines are written whole and flushed.
class CLog : public CSingleton<CLog> {
public:
    CLog();
    ~CLog() override;

    // Whether (channel, level) is wanted. A channel seen for the first time while an
    // output is on gets the default threshold (3, "warning", unless changed).
    bool IsEnabled(const std::string& channel, int level);

    // Formats one line from the whole content of `message` and writes it to the
    // outputs. Callers test IsEnabled first; Write does not.
    void Write(const std::string& channel, int level, const std::ostringstream& message);

    // The formatted line for a message, newline included.
    std::string FormatLine(const std::string& channel, int level, const std::string& message) const;

    // Output switches: the console writes lines to standard output with colours;
    // the silent output enables logging for the sink alone.
    void SetConsoleOutput(bool on);
    void SetSilentOutput(bool on);
    void SetSink(ILogSink* sink);  // not owned; null removes it

    void SetThreshold(const std::string& channel, int level);
    void SetDefaultThreshold(int level);

private:
    std::atomic<ILogSink*> sink_{nullptr};
    std::map<std::string, int> thresholds_;
    std::atomic<bool> console_{false};
    std::atomic<bool> silent_{false};
    std::int64_t startTicks_;
    int defaultThreshold_ = LOG_WARNING;
    mutable std::mutex tableMutex_;  // guards thresholds_ and defaultThreshold_
    std::mutex outputMutex_;         // keeps console lines and their colours together
};

namespace Korvane {

// The usual logging point: builds the message from `parts`, in order, only when the
// channel and level are enabled. Never throws on the logger's account.
template <typename... Parts>
void Log(const std::string& channel, int level, const Parts&... parts) {
    CLog& log = CLog::Instance();
    if (!log.IsEnabled(channel, level)) {
        return;
    }
    std::ostringstream message;
    (message << ... << parts);
    log.Write(channel, level, message);
}

}  // namespace Korvane
