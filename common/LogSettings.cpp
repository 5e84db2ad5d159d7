/*
 * Turns a comma-separated text into logger thresholds. An item without a colon sets the default
 * and one with a colon sets a channel; they apply from left to right, so the last for the same
 * target wins. The console is switched on after the loop, once the thresholds are in place.
 */
#include "LogSettings.h"

#include "Log.h"

#include <boost/algorithm/string.hpp>

#include <optional>
#include <vector>

namespace Korvane {

namespace {

std::optional<int> ParseLevel(const std::string& text) {
    for (int level = LOG_DEBUG; level <= LOG_ASSERT; ++level) {
        // The match is exact: "warning" and "3" both give 3, "Warning" gives nothing.
        if (text == LogLevelName(level) || text == std::to_string(level)) {
            return level;
        }
    }
    return std::nullopt;
}

}  // namespace

bool ApplyLogSettings(const std::string& settings) {
    std::vector<std::string> items;
    boost::split(items, settings, boost::is_any_of(","));
    CLog& log = CLog::Instance();
    bool applied = false;
    // Taken by value because trim changes the item in place.
    for (std::string item : items) {
        boost::trim(item);
        const std::size_t colon = item.find(':');
        if (colon == std::string::npos) {
            if (const auto level = ParseLevel(item)) {
                log.SetDefaultThreshold(*level);
                applied = true;
            }
        } else if (const auto level = ParseLevel(boost::trim_copy(item.substr(colon + 1)))) {
            const std::string channel = boost::trim_copy(item.substr(0, colon));
            // An item such as ":debug" names no channel and does not count as applied.
            if (!channel.empty()) {
                log.SetThreshold(channel, *level);
                applied = true;
            }
        }
    }
    if (applied) {
        log.SetConsoleOutput(true);
    }
    return applied;
}

}  // namespace Korvane
