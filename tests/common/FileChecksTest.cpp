#include "FileChecks.h"

#include "TempFolder.h"

#include <gtest/gtest.h>

namespace {

using namespace Korvane::UpdateManager;
using Korvane::Testing::TempFolder;
using Korvane::Testing::WriteFile;

TEST(FileChecksTest, Md5IsTheRfc1321DigestInLowercaseHex) {
    TempFolder folder;
    const struct {
        std::string content, digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& c : cases) {
        const std::string path = folder.File("file.bin");
        WriteFile(path, c.content);
        EXPECT_EQ(FileMd5(path), c.digest) << c.content;
        EXPECT_EQ(FileSize(path), c.content.size());
    }
}

TEST(FileChecksTest, Md5SpansBlocksAndBinaryBytes) {
    TempFolder folder;
    // Every byte value, 8192 * 2 + 1 bytes: two whole blocks and one byte more.
    std::string content;
    for (int i = 0; i < 8192 * 2 + 1; ++i) {
        content += static_cast<char>(i % 256);
    }
    const std::string path = folder.File("blocks.bin");
    WriteFile(path, content);
    EXPECT_EQ(FileSize(path), 16385u);
    EXPECT_EQ(FileMd5(path), "1edeafac309cfbf3520932643b3ab18f");
}

TEST(FileChecksTest, MissingOrUnreadableGivesZeroAndEmpty) {
    TempFolder folder;
    EXPECT_EQ(FileSize(folder.File("missing")), 0u);
    EXPECT_EQ(FileMd5(folder.File("missing")), "");
    EXPECT_EQ(FileSize(folder.Path()), 0u);  // a folder has no file size
    EXPECT_EQ(FileMd5(folder.Path()), "");   // and cannot be read
}

}  // namespace
