// SHA-256 of texts and files, and the comparison of an expected digest.
#include "Sha256.h"

#include "Files.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

namespace Korvane::Testing {
namespace {

using namespace UpdateManager;

TEST(Sha256Test, DigestIsTheSameInAnyPiecesAndForFiles) {
    const std::string abc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
    EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(Sha256Hex("abc"), abc);
    Sha256 pieces;
    pieces.Update("a", 1);
    pieces.Update("", 0);
    pieces.Update("bc", 2);
    EXPECT_EQ(pieces.Finish(), abc);
    EXPECT_EQ(pieces.Finish(), "");

    TempFolder folder;
    // Larger than one read block, and not a multiple of it.
    std::string content(20000, 'x');
    content += "abc";
    WriteFile(folder.File("file"), content);
    EXPECT_EQ(FileSha256(folder.File("file")), Sha256Hex(content));
    EXPECT_EQ(FileSha256(folder.File("missing")), "");
}

TEST(Sha256Test, ExpectedDigestsCompareWithoutRegardToCase) {
    const std::string digest = Sha256Hex("abc");
    const std::pair<std::string, bool> cases[] = {
        {digest, true},
        {"BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD", true},
        {digest.substr(1), false},
        {digest + "0", false},
        {"", false},
        {std::string(64, 'g'), false},
        {Sha256Hex("abd"), false},
    };
    for (const auto& [expected, same] : cases) {
        EXPECT_EQ(SameSha256(expected, digest), same) << expected;
    }
    EXPECT_FALSE(SameSha256(digest, ""));
}

}  // namespace
}  // namespace Korvane::Testing
