#include "platform/CommandLineSplit.h"

#include <gtest/gtest.h>

namespace {

using Korvane::Platform::SplitWindowsCommandLine;
using Arguments = std::vector<std::string>;

TEST(CommandLineSplitTest, WindowsRules) {
    const std::pair<std::string, Arguments> cases[] = {
        {"", {}},
        {"prog", {"prog"}},
        {"prog a b", {"prog", "a", "b"}},
        {"prog  \t a\t\tb  ", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\App\\app.exe\" /VERYSILENT /NORESTART",
         {"C:\\Program Files\\App\\app.exe", "/VERYSILENT", "/NORESTART"}},
        {"C:\\dir\\a\\\"b c", {"C:\\dir\\a\\\"b", "c"}},              // no escapes in the program name
        {"p \"a b\" c", {"p", "a b", "c"}},
        {"p a\"b c\"d", {"p", "ab cd"}},
        {"p \"\"", {"p", ""}},                                          // an empty argument
        {"p a\\\\b", {"p", "a\\\\b"}},                                  // backslashes alone stay
        {"p a\\\\\"b c\"", {"p", "a\\b c"}},                            // 2n + quote: n backslashes, quote opens
        {"p a\\\"b", {"p", "a\"b"}},                                    // 2n+1 + quote: literal quote
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},
        {"p \"a\"\"b\"", {"p", "a\"b"}},                                // "" inside quotes: literal quote
        {"p \"\"\"a\"\"\" b", {"p", "\"a\"", "b"}},
        {"p \"unterminated arg", {"p", "unterminated arg"}},
        {"p caf\xc3\xa9 \"\xe2\x82\xac x\"", {"p", "caf\xc3\xa9", "\xe2\x82\xac x"}},  // UTF-8 passes through
    };
    for (const auto& [line, expected] : cases) {
        EXPECT_EQ(SplitWindowsCommandLine(line), expected) << line;
    }
}

}  // namespace
