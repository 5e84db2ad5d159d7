#include "Log.h"
#include "platform/Process.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>
#include <vector>

namespace {

class RecordingSink : public ILogSink {
public:
    void WriteLine(const std::string& line) override {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
    }
    std::mutex mutex;
    std::vector<std::string> lines;
};

// Each test gets a fresh logger and leaves none behind.
class LogTest : public ::testing::Test {
protected:
    static CLog& FreshLog() {
        CLog::Destroy();
        return CLog::Instance();
    }
    void TearDown() override { CLog::Destroy(); }
    CLog& log = FreshLog();
};

TEST_F(LogTest, EverythingIsOffByDefault) {
    RecordingSink sink;
    log.SetSink(&sink);
    for (int level = LOG_DEBUG; level <= LOG_ASSERT; ++level) {
        EXPECT_FALSE(log.IsEnabled("web", level));
    }
    Korvane::Log("web", LOG_ERROR, "not written");
    EXPECT_TRUE(sink.lines.empty());
    // The channel table is untouched: switching on now still gives the default threshold.
    log.SetDefaultThreshold(LOG_DEBUG);
    log.SetSilentOutput(true);
    EXPECT_TRUE(log.IsEnabled("web", LOG_DEBUG));
}

TEST_F(LogTest, UnknownChannelGetsWarningThreshold) {
    log.SetConsoleOutput(true);
    EXPECT_FALSE(log.IsEnabled("web", LOG_NOTICE));
    EXPECT_TRUE(log.IsEnabled("web", LOG_WARNING));
    EXPECT_TRUE(log.IsEnabled("web", LOG_ERROR));
    log.SetThreshold("web", LOG_DEBUG);
    EXPECT_TRUE(log.IsEnabled("web", LOG_DEBUG));
    EXPECT_FALSE(log.IsEnabled("download", LOG_INFO));
}

TEST_F(LogTest, LineFormatPadsColumnsAndNeverCuts) {
    struct Case {
        std::string channel;
        int level;
        std::string message;
        std::string expectedTail;
    };
    const Case cases[] = {
        {"update_manager", LOG_INFO, " Terminate UpdateManager", "update_manager  | info   |  Terminate UpdateManager\n"},
        {"web", LOG_WARNING, "x", "web             | warning | x\n"},
        {"a_channel_longer_than_15", LOG_ERROR, "", "a_channel_longer_than_15 | error  | \n"},
        {"timing", LOG_NOTICE, "two\nlines", "timing          | notice | two\nlines\n"},
    };
    for (const Case& c : cases) {
        const std::string line = log.FormatLine(c.channel, c.level, c.message);
        std::smatch match;
        ASSERT_TRUE(std::regex_search(line, match, std::regex(R"(^\[LOG\] (\d+) *\| (\d+) *\| )"))) << line;
        EXPECT_GE(match.position(2), 6 + 6 + 3) << line;                          // time column width 6
        EXPECT_EQ(line.substr(match.length(0)), c.expectedTail) << c.channel;
        EXPECT_EQ(std::stoul(match.str(2)), Korvane::Platform::CurrentThreadId());
    }
    const std::string line = log.FormatLine("web", LOG_INFO, "m");
    EXPECT_EQ(line.substr(0, 6), "[LOG] ");
    EXPECT_EQ(line.substr(12, 3), " | ");  // "[LOG] " + 6 columns of time
}

TEST_F(LogTest, ConsoleColoursByLevel) {
    log.SetConsoleOutput(true);
    log.SetThreshold("c", LOG_DEBUG);
    const struct {
        int level;
        std::string prefix;
    } cases[] = {{LOG_DEBUG, ""}, {LOG_INFO, ""}, {LOG_WARNING, "\x1b[1;33m"}, {LOG_ERROR, "\x1b[1;31m"}, {LOG_EXCEPT, ""}};
    for (const auto& c : cases) {
        testing::internal::CaptureStdout();
        Korvane::Log("c", c.level, "text");
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_EQ(out.substr(0, c.prefix.size() + 6), c.prefix + "[LOG] ") << c.level;
        EXPECT_EQ(out.substr(out.size() - 9), "text\n\x1b[0m") << c.level;
    }
}

TEST_F(LogTest, SilentOutputFeedsOnlyTheSink) {
    RecordingSink sink;
    log.SetSink(&sink);
    log.SetSilentOutput(true);
    testing::internal::CaptureStdout();
    Korvane::Log("download", LOG_ERROR, "Bad checksum for ", "/tmp/x", ' ', 42);
    Korvane::Log("download", LOG_INFO, "below threshold");
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_NE(sink.lines[0].find("| error  | Bad checksum for /tmp/x 42\n"), std::string::npos);
}

TEST_F(LogTest, ThreadsMayCreateChannelsConcurrently) {
    RecordingSink sink;
    log.SetSink(&sink);
    log.SetSilentOutput(true);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i) {
                Korvane::Log("channel" + std::to_string((i + t) % 50), LOG_ERROR, "message ", i);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(sink.lines.size(), 800u);
}

}  // namespace
