#include "Exception.h"
#include "JsonFile.h"
#include "Log.h"
#include "LogRecorder.h"
#include "LogSettings.h"
#include "QuotedPath.h"
#include "Singleton.h"
#include "StlUtils.h"
#include "TempFolder.h"
#include "Timing.h"

#include <boost/property_tree/json_parser.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

class Counted : public CSingleton<Counted> {
public:
    Counted() { ++constructions; }
    static inline std::atomic<int> constructions{0};
};

TEST(SingletonTest, ManyThreadsShareOneInstanceAndDestroyStartsOver) {
    Counted::Destroy();
    Counted::constructions = 0;
    std::vector<std::thread> threads;
    std::vector<Counted*> seen(8);
    for (int i = 0; i < 8; ++i) {
        threads.emplace_back([&seen, i] { seen[i] = &Counted::Instance(); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(Counted::constructions, 1);
    for (Counted* instance : seen) {
        EXPECT_EQ(instance, seen[0]);
    }
    Counted::Destroy();
    EXPECT_FALSE(Counted::Exists());
    Counted::Destroy();  // a second destroy is harmless
    Counted::Instance();
    EXPECT_EQ(Counted::constructions, 2);
    Counted::Destroy();
}

// Every log line recorded.
class TimingTest : public ::testing::Test {
protected:
    Korvane::Testing::LogRecorder log;
};

TEST_F(TimingTest, OnlyLevelsOneToThreeReport) {
    for (int level = LOG_DEBUG; level <= LOG_ASSERT; ++level) {
        log.Clear();
        { Korvane::CTiming timer("Download /tmp/file", level, true); }
        const bool reports = level >= LOG_INFO && level <= LOG_WARNING;
        ASSERT_EQ(log.Lines().size(), reports ? 1u : 0u) << level;
        if (reports) {
            EXPECT_NE(log.Lines()[0].find("| " + std::string(LogLevelName(level))), std::string::npos);
            EXPECT_NE(log.Lines()[0].find("Download /tmp/file : 0 ms\n"), std::string::npos) << log.Lines()[0];
        }
    }
}

TEST_F(TimingTest, UnitsAndElapsed) {
    Korvane::CTiming micros("m", LOG_NOTICE, false);
    Korvane::CTiming millis("n", LOG_NOTICE, true);
    EXPECT_STREQ(micros.UnitName(), "micros");
    EXPECT_STREQ(millis.UnitName(), "ms");
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::int64_t us = micros.Elapsed();
    const std::int64_t ms = millis.Elapsed();
    EXPECT_GE(us, 20000);
    EXPECT_GE(ms, 20);
    EXPECT_LT(ms, us);
}

TEST(ExceptionTest, MessageCarriesFileAndLine) {
    EXPECT_STREQ(Korvane::CException("abc", "f", 7).what(), "abc(f:7)");
    EXPECT_STREQ(Korvane::CException("", "f", 7).what(), "(f:7)");
    try {
        KORVANE_THROW("Scanner definition file: Unknown macro m");
    } catch (const std::exception& e) {
        const Korvane::CException copy = dynamic_cast<const Korvane::CException&>(e);
        EXPECT_EQ(std::string(copy.what()).rfind("Scanner definition file: Unknown macro m(tests/common/FoundationTest.cpp:", 0), 0u)
            << copy.what();
    }
}

TEST(StlUtilsTest, JoinTable) {
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        {{}, ""}, {{"x"}, "x"}, {{"x", "y", "z"}, "x;y;z"}, {{"x", "", "z"}, "x;;z"}, {{"a;b", "c"}, "a;b;c"}, {{"", ""}, ";"}};
    for (const auto& [texts, joined] : cases) {
        EXPECT_EQ(stlutils::join(texts.begin(), texts.end()), joined);
    }
    const std::vector<std::string> texts = {"a", "b"};
    EXPECT_THROW(stlutils::join(texts.end(), texts.begin()), std::invalid_argument);
}

TEST(QuotedPathTest, QuotesAndEscapesWithAmpersand) {
    EXPECT_EQ(Korvane::QuotedPath("/tmp/Setup.exe"), "\"/tmp/Setup.exe\"");
    EXPECT_EQ(Korvane::QuotedPath("a\"b&c"), "\"a&\"b&&c\"");
    EXPECT_EQ(Korvane::QuotedPath(""), "\"\"");
}

TEST(JsonFileTest, WriteThenReadAndErrors) {
    Korvane::Testing::TempFolder folder;
    boost::property_tree::ptree tree;
    tree.put("size", "1000");
    tree.put("checksum", "abc");
    const std::string path = folder.File("x.confirm");
    Korvane::WriteJsonFile(path, tree);
    EXPECT_EQ(Korvane::Testing::ReadFile(path).back(), '\n');
    boost::property_tree::ptree read;
    Korvane::ReadJsonFile(path, read);
    EXPECT_EQ(read.get<std::string>("size"), "1000");
    EXPECT_EQ(read.get<std::string>("checksum"), "abc");

    try {
        Korvane::ReadJsonFile(folder.File("missing.json"), read);
        FAIL() << "no error for a missing file";
    } catch (const boost::property_tree::json_parser_error& e) {
        EXPECT_EQ(e.message(), "cannot open file");
    }
    Korvane::Testing::WriteFile(folder.File("bad.json"), "{ \"a\": ");
    EXPECT_THROW(Korvane::ReadJsonFile(folder.File("bad.json"), read), boost::property_tree::json_parser_error);
    EXPECT_THROW(Korvane::WriteJsonFile(folder.File("no/such/folder.json"), tree), boost::property_tree::json_parser_error);
}

TEST(LogSettingsTest, SettingsTextSwitchesConsoleOn) {
    struct Case {
        std::string settings;
        bool on;
        std::vector<std::pair<std::string, int>> enabled;   // channel, lowest enabled level
    };
    const Case cases[] = {
        {"", false, {{"web", 7}}},
        {"verbose", false, {{"web", 7}}},
        {"debug", true, {{"web", 0}, {"download", 0}}},
        {"web:debug,download:info", true, {{"web", 0}, {"download", 1}, {"install", 3}}},
        {" web : 2 , nonsense:loud ", true, {{"web", 2}, {"nonsense", 3}}},
    };
    for (const Case& c : cases) {
        CLog::Destroy();
        EXPECT_EQ(Korvane::ApplyLogSettings(c.settings), c.on) << c.settings;
        for (const auto& [channel, lowest] : c.enabled) {
            for (int level = LOG_DEBUG; level <= LOG_ASSERT; ++level) {
                EXPECT_EQ(CLog::Instance().IsEnabled(channel, level), level >= lowest)
                    << c.settings << " " << channel << " " << level;
            }
        }
    }
    CLog::Destroy();
}

}  // namespace
