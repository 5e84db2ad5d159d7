/*
 * Checks that installer kinds and their names convert into each other, and that
 * SilentArgumentsProblem returns an empty text for usable arguments and otherwise the exact
 * wording of what is wrong.
 */
#include "model/InstallerKind.h"

#include <gtest/gtest.h>

namespace {

using namespace Korvane::UpdateManager;

TEST(InstallerKindTest, NamesReadBackAsTheirKindAndNothingElseDoes) {
    for (const InstallerKind kind :
         {InstallerKind::Inno, InstallerKind::Nsis, InstallerKind::Msi, InstallerKind::Custom}) {
        EXPECT_EQ(InstallerKindNamed(InstallerKindName(kind)), kind) << InstallerKindName(kind);
    }
    // Matching is exact, so another letter case, a trailing space or one extra letter is enough to
    // get no value.
    for (const char* name : {"", "Inno", "NSIS", "msi ", "exe", "wix", "customs"}) {
        EXPECT_FALSE(InstallerKindNamed(name).has_value()) << name;
    }
}

TEST(InstallerKindTest, SilentArgumentsAreShortPrintableText) {
    // The length limit counts bytes and is inclusive. U+0085 is well-formed as c2 85 and so counts
    // as a control character, while c0 8a is malformed and must be reported as such, not as a line
    // feed. The NUL case passes the length 5, since the literal alone would end after /q.
    const struct {
        std::string arguments;
        std::string problem;
    } cases[] = {
        {"/quiet /norestart", ""},
        {"--prefix=\"/opt/Mon Appli\" --lang=fr_FR \xc3\xa9t\xc3\xa9 \xf0\x9f\x93\xa6", ""},
        {std::string(kMaxSilentArgumentsBytes, 'x'), ""},
        {std::string(kMaxSilentArgumentsBytes + 1, 'x'), "they are longer than 1024 bytes"},
        {"", "they are empty"},
        {"/q\t/x", "they hold a control character"},
        {"/q\r\n/x", "they hold a control character"},
        {std::string("/q\0/x", 5), "they hold a control character"},
        {"/q\x7f", "they hold a control character"},
        {"/q\xc2\x85", "they hold a control character"},       // U+0085, next line
        {"/q\xc0\x8a", "they are not UTF-8 text"},              // an overlong line feed
        {"/q\xe0\x80\x8a", "they are not UTF-8 text"},          // the same in three bytes
        {"/q\xed\xa0\x80", "they are not UTF-8 text"},          // a surrogate
        {"/q\xf4\x90\x80\x80", "they are not UTF-8 text"},      // past U+10FFFF
        {"/q\xe9t\xe9", "they are not UTF-8 text"},             // Latin-1
        {"/q\xc3", "they are not UTF-8 text"},                  // cut short
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SilentArgumentsProblem(c.arguments), c.problem) << c.arguments;
    }
}

}  // namespace
