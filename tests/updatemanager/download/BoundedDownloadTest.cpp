// What a download accepts from a server: the size the description gives, bodies by
// their real framing, the part a Range asked for, and a file system that fills up.
#include "DownloadFixture.h"
#include "Files.h"

#include <boost/filesystem/operations.hpp>

#include <csignal>
#include <cstdio>
#include <sys/resource.h>

namespace Korvane::Testing {
namespace {

class BoundedDownloadTest : public DownloadTest {
protected:
    std::uintmax_t SizeOnDisk(const DownloadItem& item) const {
        return boost::filesystem::exists(item.destination) ? boost::filesystem::file_size(item.destination) : 0;
    }

    // A whole number of chunks: a body without length then ends with an empty read.
    // Downloads `item` with files limited to `limit` bytes, then ends the process: exit
    // code 0 for Error with nothing past the limit on disk. The log goes to standard error.
    // The process ends without its static destructors, which would race with the test
    // server's thread, still holding back the rest of the body.
    void DownloadWithFileSizeLimit(const DownloadItem& item, rlim_t limit) {
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit fileSize{limit, limit};
        setrlimit(RLIMIT_FSIZE, &fileSize);
        downloader.Launch(item, true);
        const DownloadStatus status = WaitForEnd();
        std::fprintf(stderr, "%s", LogText().c_str());
        std::fflush(stderr);
        std::_Exit(status == DownloadStatus::Error && SizeOnDisk(item) <= limit ? 0 : 1);
    }

    // A whole number of chunks: a body without length then ends with an empty read.
    const std::string content = Content(24 * 8192);
};

// The announced length must make the described size; nothing is written past it.
TEST_F(BoundedDownloadTest, AnnouncedSizeOtherThanDescribedIsErrorBeforeWriting) {
    const struct {
        const char* name;
        std::int64_t describedSize;
    } cases[] = {{"larger.bin", 1000}, {"smaller.bin", 300000}};
    for (const auto& c : cases) {
        DownloadItem item = Serve(c.name, content);
        item.expectedSize = c.describedSize;
        downloader.Launch(item, true);
        EXPECT_EQ(WaitForEnd(), DownloadStatus::Error) << c.name;
        EXPECT_EQ(SizeOnDisk(item), 0u) << c.name;
        EXPECT_TRUE(Logged("196608 bytes announced from byte 0, while " + std::to_string(c.describedSize) +
                           " bytes are expected in all"))
            << LogText();
    }
}

// Chunked and close-delimited installers are read to their end, then accepted by
// their checksum and the described size alone.
TEST_F(BoundedDownloadTest, BodiesWithoutContentLength) {
    for (const Reply::Framing framing : {Reply::Framing::Chunked, Reply::Framing::CloseDelimited}) {
        const struct {
            const char* name;
            std::string body;
            bool withChecksum;
            DownloadStatus expected;
            std::uintmax_t mostOnDisk;
        } cases[] = {
            {"whole.exe", content, true, DownloadStatus::Complete, content.size()},
            {"unchecked.exe", content, false, DownloadStatus::Error, 0},
            {"longer.exe", content + "trailing bytes", true, DownloadStatus::Error, content.size()},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.name);
            DownloadItem item = ItemFor(c.name, content);
            if (!c.withChecksum) {
                item.expectedChecksum.clear();
            }
            server->Route(std::string("/files/") + c.name, [body = c.body, framing](const ReceivedRequest&) {
                Reply reply;
                reply.body = body;
                reply.framing = framing;
                return reply;
            });
            downloader.Launch(item, true);
            EXPECT_EQ(WaitForEnd(), c.expected) << LogText();
            EXPECT_LE(SizeOnDisk(item), c.mostOnDisk);
            if (c.expected == DownloadStatus::Complete) {
                EXPECT_EQ(ReadFile(item.destination), content);
            }
            boost::filesystem::remove(item.destination);
        }
    }
}

// A 206 whose part starts elsewhere than asked is no resumable answer: the download
// starts again from byte 0.
TEST_F(BoundedDownloadTest, PartStartingElsewhereRestartsFromZero) {
    DownloadItem item = ItemFor("shifted.bin", content);
    server->Route("/files/shifted.bin", [content = content](const ReceivedRequest& request) {
        if (!request.HasHeader("Range")) {
            return ServeContent(content, request);
        }
        Reply reply;
        reply.status = 206;
        reply.body = content.substr(1000);
        reply.headers = {{"Content-Range", "bytes 1000-196607/196608"}};
        return reply;
    });
    WriteFile(item.destination, content.substr(0, 100000));
    item.downloadedSize = 100000;
    downloader.Launch(item, true);
    EXPECT_EQ(WaitForEnd(), DownloadStatus::Complete) << LogText();
    EXPECT_EQ(ReadFile(item.destination), content);
    const auto requests = RequestsFor("shifted.bin");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].Header("Range"), "bytes=" + std::to_string(100000 - UpdateManager::RESUME_BACKOFF) + "-");
    EXPECT_FALSE(requests[1].HasHeader("Range"));
}

// A write the file system refuses ends the download at once with Error: the server
// holds back the rest of the body for longer than the test waits, so a downloader
// that read on would end Interrupted by its receive time-out instead. Runs in a child
// process, whose file size limit is the "full disk".
TEST_F(BoundedDownloadTest, FailedWriteIsErrorAtOnce) {
    ::testing::FLAGS_gtest_death_test_style = "threadsafe";
    const std::string big = Content(1 << 20);
    DownloadItem item = ItemFor("full.bin", big);
    server->Route("/files/full.bin", [big](const ReceivedRequest& request) {
        Reply reply = ServeContent(big, request);
        reply.stallAfter = 512 * 1024;
        reply.stallFor = std::chrono::seconds(60);
        return reply;
    });
    EXPECT_EXIT(DownloadWithFileSizeLimit(item, 64 * 1024), ::testing::ExitedWithCode(0),
                "Cannot write \"[^\"]*full.bin\": File too large");
}

}  // namespace
}  // namespace Korvane::Testing
