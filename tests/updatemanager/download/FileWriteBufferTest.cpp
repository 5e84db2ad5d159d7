/*
 * Drives a file stream buffer through std::ostream and compares the resulting file with what was
 * written. Output is gathered in memory up to a capacity and goes to the file when that is full or
 * the buffer closes, so the tests close it before they read the content back. They also cover what
 * Open accepts and how a failed write shows itself, both in the stream's state and in the result
 * of Close.
 */
#include "download/FileWriteBuffer.h"

#include "FileSizeLimit.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>

namespace {

using Korvane::Testing::ReadFile;
using Korvane::Testing::ScopedFileSizeLimit;
using Korvane::Testing::TempFolder;
using Korvane::Testing::WriteFile;
using Korvane::UpdateManager::FileWriteBuffer;

TEST(FileWriteBufferTest, KeepsWhatTheFileHoldsAndWritesInPlace) {
    TempFolder folder;
    const std::string path = folder.File("existing.bin");
    WriteFile(path, "0123456789");
    FileWriteBuffer buffer;
    ASSERT_TRUE(buffer.Open(path));
    std::ostream out(&buffer);
    out.seekp(4);
    out.write("ab", 2);
    // The position counts bytes still held in memory: 4 from the seek plus the 2 just written.
    EXPECT_EQ(out.tellp(), 6);
    ASSERT_TRUE(buffer.Close());
    EXPECT_EQ(ReadFile(path), "0123ab6789");
}

TEST(FileWriteBufferTest, CreatesAMissingFile) {
    TempFolder folder;
    const std::string path = folder.File("new.bin");
    FileWriteBuffer buffer;
    ASSERT_TRUE(buffer.Open(path));
    // Open itself creates the file, before a single byte is written.
    EXPECT_TRUE(boost::filesystem::exists(path));
    std::ostream out(&buffer);
    out << "hello";
    ASSERT_TRUE(buffer.Close());
    EXPECT_EQ(ReadFile(path), "hello");
}

// Writes of every size around a small capacity, with seeks in between: the reported
// position is exact after each write and the file ends up as a plain string model says.
TEST(FileWriteBufferTest, PositionStaysExactAcrossBufferBoundaries) {
    TempFolder folder;
    const std::string path = folder.File("model.bin");
    std::string model(300, 'x');
    WriteFile(path, model);
    FileWriteBuffer buffer(64);
    ASSERT_TRUE(buffer.Open(path));
    std::ostream out(&buffer);

    // A fixed seed, so that a failing step comes back on the next run.
    std::mt19937 random(7);
    std::size_t position = 0;
    for (int step = 0; step < 400; ++step) {
        if (step % 37 == 0) {
            // Seeks at steps 0, 37, 74 and so on go to 0 to 249, within the 300 bytes the file
            // starts with, so no gap ever arises.
            position = random() % 250;
            out.seekp(static_cast<std::streamoff>(position));
        }
        // From 0 to 149 bytes: empty writes, writes that fit the capacity of 64, and writes more
        // than twice as large.
        const std::size_t length = random() % 150;
        std::string piece(length, '\0');
        for (char& c : piece) {
            c = static_cast<char>('a' + random() % 26);
        }
        out.write(piece.data(), static_cast<std::streamsize>(piece.size()));
        // A write may run past the end: 50 bytes at position 280 make a model of 300 bytes grow to
        // 330.
        if (model.size() < position + length) {
            model.resize(position + length);
        }
        model.replace(position, length, piece);
        position += length;
        ASSERT_EQ(out.tellp(), static_cast<std::streamoff>(position)) << "step " << step;
    }
    ASSERT_TRUE(out.good());
    ASSERT_TRUE(buffer.Close());
    EXPECT_EQ(ReadFile(path), model);
}

TEST(FileWriteBufferTest, NothingIsWrittenBeforeTheBufferFillsOrCloses) {
    TempFolder folder;
    const std::string path = folder.File("gathered.bin");
    FileWriteBuffer buffer(1024);
    ASSERT_TRUE(buffer.Open(path));
    std::ostream out(&buffer);
    out.write(std::string(1000, 'a').data(), 1000);
    EXPECT_EQ(boost::filesystem::file_size(path), 0u);
    out.write(std::string(100, 'b').data(), 100);
    // Of the 1100 bytes given so far, one full buffer of 1024 has gone out; the other 76 wait for
    // Close.
    EXPECT_EQ(boost::filesystem::file_size(path), 1024u);
    ASSERT_TRUE(buffer.Close());
    EXPECT_EQ(boost::filesystem::file_size(path), 1100u);
}

// Every write fails while the process may not make a file any larger (EFBIG).
TEST(FileWriteBufferTest, AFailedWriteIsReported) {
    TempFolder folder;
    const std::string path = folder.File("limited.bin");
    WriteFile(path, "");
    {
        const ScopedFileSizeLimit none(0);
        ASSERT_TRUE(none.Active());

        FileWriteBuffer buffer(1024);
        EXPECT_TRUE(buffer.Open(path));
        std::ostream out(&buffer);
        out.write(std::string(100, 'a').data(), 100);  // gathered, not yet written
        EXPECT_TRUE(out.good());
        // The 100 bytes fit into the buffer, so the stream saw no error, and Close is the first to
        // meet the limit. A caller who ignored its result would miss the loss.
        EXPECT_FALSE(buffer.Close());

        EXPECT_TRUE(buffer.Open(path));
        out.clear();
        // More than the capacity of 1024, so this time the file is written to during the call and
        // the stream itself turns bad.
        out.write(std::string(5000, 'a').data(), 5000);
        EXPECT_TRUE(out.bad());
        // tellp gives -1 for any stream in a failed state.
        EXPECT_EQ(out.tellp(), -1);
        EXPECT_FALSE(buffer.Close());
    }
    EXPECT_EQ(ReadFile(path), "");
}

// Only a regular file is written: links are not followed, devices are refused.
TEST(FileWriteBufferTest, OpenRefusesLinksAndDevices) {
    TempFolder folder;
    const std::string userFile = folder.File("user.txt");
    WriteFile(userFile, "user data");
    boost::filesystem::create_symlink(userFile, folder.File("link"));
    boost::filesystem::create_symlink(folder.File("nowhere"), folder.File("dangling"));
    for (const std::string& path : {folder.File("link"), folder.File("dangling"), std::string("/dev/null")}) {
        FileWriteBuffer buffer;
        EXPECT_FALSE(buffer.Open(path)) << path;
    }
    EXPECT_EQ(ReadFile(userFile), "user data");
    // Opening a dangling link with creation allowed could have made its target; it must not exist.
    EXPECT_FALSE(boost::filesystem::exists(folder.File("nowhere")));
}

TEST(FileWriteBufferTest, OpenFailsForAFolderThatDoesNotExist) {
    TempFolder folder;
    FileWriteBuffer buffer;
    // A missing file is created, but a missing folder above it makes Open fail.
    EXPECT_FALSE(buffer.Open(folder.Path() / "missing" / "file.bin"));
}

}  // namespace
