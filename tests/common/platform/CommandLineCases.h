#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Korvane::Testing {

// Command lines and how Windows splits them (CommandLineToArgvW).
inline const std::vector<std::pair<std::string, std::vector<std::string>>>& CommandLineCases() {
    static const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
        {"", {}},
        {"prog", {"prog"}},
        {"prog a b", {"prog", "a", "b"}},
        {"prog  \t a\t\tb  ", {"prog", "a", "b"}},
        {" a b", {"", "a", "b"}},                                        // a blank start: empty program name
        {"\"C:\\Program Files\\App\\app.exe\" /VERYSILENT /NORESTART",
         {"C:\\Program Files\\App\\app.exe", "/VERYSILENT", "/NORESTART"}},
        {"C:\\dir\\a\\\"b c", {"C:\\dir\\a\\\"b", "c"}},                 // no escapes in the program name
        {"\"C:\\a b\"c d", {"C:\\a b", "c", "d"}},                       // the program name ends at its quote
        {"p \"a b\" c", {"p", "a b", "c"}},
        {"p a\"b c\"d", {"p", "ab cd"}},
        {"p \"\"", {"p", ""}},                                           // an empty argument
        {"p \"\" x", {"p", "", "x"}},
        {"p a\\\\b", {"p", "a\\\\b"}},                                   // backslashes alone stay
        {"p a\\\\\"b c\"", {"p", "a\\b c"}},                             // 2n + quote: n backslashes, quote opens
        {"p a\\\"b", {"p", "a\"b"}},                                     // 2n+1 + quote: literal quote
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},
        {"p \"C:\\Program Files\\\\\" x", {"p", "C:\\Program Files\\", "x"}},
        {"p \"a\"\"b\"", {"p", "a\"b"}},                                 // "" inside quotes: literal quote
        {"p \"\"\"a\"\"\" b", {"p", "\"a\"", "b"}},
        {"p \"unterminated arg", {"p", "unterminated arg"}},
        {"p caf\xc3\xa9 \"\xe2\x82\xac x\"", {"p", "caf\xc3\xa9", "\xe2\x82\xac x"}},  // UTF-8 passes through
    };
    return cases;
}

}  // namespace Korvane::Testing
