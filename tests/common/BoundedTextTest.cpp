// Texts from outside: escaped for log lines, JSON nesting checked before parsing.
#include "BoundedJson.h"
#include "JsonFile.h"
#include "LogText.h"
#include "TempFolder.h"

#include <boost/property_tree/json_parser.hpp>
#include <gtest/gtest.h>

#include <fstream>

namespace {

using Korvane::JsonNestingWithin;
using Korvane::LogText;

TEST(LogTextTest, ControlCharactersAreEscaped) {
    const std::pair<std::string, std::string> cases[] = {
        {"plain text, \xc3\xa9t\xc3\xa9 | ok", "plain text, \xc3\xa9t\xc3\xa9 | ok"},
        {"\x1b[31mred\x1b[0m", "\\x1b[31mred\\x1b[0m"},
        {"line\r\nforged\tline", "line\\r\\nforged\\tline"},
        {std::string("nul\0bel\x07" "del\x7f", 12), "nul\\x00bel\\x07del\\x7f"},
        {"csi \xc2\x9b" "2J, nel \xc2\x85, nbsp \xc2\xa0", "csi \\xc2\\x9b2J, nel \\xc2\\x85, nbsp \xc2\xa0"},
        {"back\\slash \\x1b", "back\\\\slash \\\\x1b"},
        {"cut \xc2", "cut \xc2"},
    };
    for (const auto& [text, escaped] : cases) {
        EXPECT_EQ(LogText(text), escaped) << escaped;
    }
}

TEST(BoundedJsonTest, NestingIsCountedOutsideStrings) {
    const struct {
        std::string text;
        std::size_t limit;
        bool within;
    } cases[] = {
        {"{}", 1, true},
        {"[[]]", 1, false},
        {"[[]][[]]", 2, true},
        {"{\"a\": \"[[[[{{{{\"}", 1, true},
        {"{\"a\": \"\\\"[[\"}", 1, true},
        {"]]]][[", 2, true},
        {std::string(400000, '['), 64, false},
        {std::string(64, '[') + std::string(64, ']'), 64, true},
        {std::string(65, '{'), 64, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(JsonNestingWithin(c.text, c.limit), c.within) << c.text.substr(0, 80);
    }
}

TEST(BoundedJsonTest, DeepFilesAreRefusedWithTheirName) {
    Korvane::Testing::TempFolder folder;
    const std::string path = folder.File("deep.json");
    std::ofstream(path) << std::string(100000, '[');
    boost::property_tree::ptree tree;
    try {
        Korvane::ReadJsonFile(path, tree);
        FAIL() << "no exception";
    } catch (const boost::property_tree::json_parser_error& e) {
        EXPECT_EQ(e.message(), "nesting deeper than 64 levels");
        EXPECT_EQ(e.filename(), path);
    }
}

}  // namespace
