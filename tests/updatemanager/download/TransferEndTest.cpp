// How transfers that do not run to their end are classified, and what they leave on disk.
#include "DownloadFixture.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace Korvane::Testing {
namespace {

// Makes transfers end early or badly: a cut body, a refusal, a port without a server, a malformed
// address, an FTP URL and a stop. The tests describe a file in a DownloadItem, hand it to the
// fixture's downloader and compare the final status with the log or the file on disk. Where a file
// exists before a launch, downloadedSize must carry its size, because resuming goes by the two
// together.
class TransferEndTest : public DownloadTest {
protected:
    const std::string content = Content(300000);
};

// Failures with little on disk are not worth resuming (Error); a broken connection
// or a missing server always are (Interrupted), as is a refusal with enough on disk.
TEST_F(TransferEndTest, FailuresAreClassifiedByWhatIsOnDisk) {
    struct Case {
        std::string name;
        int status;
        std::size_t closeAfter;
        std::int64_t onDisk;
        DownloadStatus expected;
        std::int64_t fileSize;
    };
    // The refusals with bytes on disk sit on either side of the limit: 65536 still give Error,
    // 65537 give Interrupted. A cut body has no such limit; 1000 bytes are enough.
    const Case cases[] = {
        {"cut-fresh", 200, 50000, 0, DownloadStatus::Interrupted, 50000},
        {"cut-early", 200, 1000, 0, DownloadStatus::Interrupted, 1000},
        {"refused-fresh", 500, SIZE_MAX, 0, DownloadStatus::Error, 0},
        {"refused-little", 500, SIZE_MAX, 65536, DownloadStatus::Error, 65536},
        {"refused-enough", 500, SIZE_MAX, 65537, DownloadStatus::Interrupted, 65537},
    };
    for (const Case& c : cases) {
        DownloadItem item = ItemFor(c.name, content);
        // The handler holds copies, because the fixture's server outlives the locals of the test
        // body.
        server->Route("/files/" + c.name, [content = content, c](const ReceivedRequest&) {
            Reply reply;
            reply.status = c.status;
            reply.body = c.status == 200 ? content : "internal error";
            reply.closeAfter = c.closeAfter;
            return reply;
        });
        if (c.onDisk > 0) {
            WriteFile(item.destination, content.substr(0, static_cast<std::size_t>(c.onDisk)));
        }
        item.downloadedSize = c.onDisk;
        downloader.Launch(item, true);
        EXPECT_EQ(WaitForEnd(), c.expected) << c.name << LogText();
        // file_size throws for a missing file, so refused-fresh also requires that an empty file
        // is left. The 14 bytes of the error text must not reach the file either.
        EXPECT_EQ(boost::filesystem::file_size(item.destination), static_cast<std::uintmax_t>(c.fileSize)) << c.name;
    }
}

TEST_F(TransferEndTest, NoServerIsInterrupted) {
    DownloadItem item = ItemFor("none.bin", content);
    item.url = "http://127.0.0.1:" + std::to_string(UnusedPort()) + "/files/none.bin";
    downloader.Launch(item, true);
    EXPECT_EQ(WaitForEnd(), DownloadStatus::Interrupted);
    EXPECT_TRUE(Logged("Error connecting to "));
}

TEST_F(TransferEndTest, MalformedUrlIsLoggedAndFails) {
    DownloadItem item = ItemFor("bad.bin", content);
    // The port is beyond 65535, so the URL itself is unusable: Error, not the Interrupted of an
    // unreachable server.
    item.url = "http://127.0.0.1:99999999/files/bad.bin";
    downloader.Launch(item, true);
    EXPECT_EQ(WaitForEnd(), DownloadStatus::Error);
    EXPECT_TRUE(Logged("Error while downloading " + item.url + " to " + item.destination + " : ")) << LogText();
}

TEST_F(TransferEndTest, FtpFailsAtOnce) {
    // The second spelling requires the scheme to be recognised in any case.
    for (const char* url : {"ftp://127.0.0.1/files/a.bin", "FTP://127.0.0.1/files/a.bin"}) {
        DownloadItem item = ItemFor("ftp.bin", content);
        item.url = url;
        item.expectedSize = 0;
        downloader.LaunchQueue({item});
        EXPECT_EQ(WaitForEnd(), DownloadStatus::Error) << url;
        EXPECT_TRUE(Logged(std::string("FTP downloads are not supported: ") + url));
        // A list whose sizes add up to 0 has no share done, not a NaN.
        EXPECT_EQ(downloader.GetProgress(), 0.0);
    }
    EXPECT_TRUE(server->Requests().empty());
}

// A stop ends the transfer after its current chunk; the part on disk stays, and the
// next launch resumes it.
TEST_F(TransferEndTest, StopPausesAndRelaunchResumes) {
    const std::string big = Content(2000000);
    DownloadItem item = ItemFor("paused.bin", big);
    auto served = std::make_shared<std::atomic<int>>(0);
    server->Route("/files/paused.bin", [big, served](const ReceivedRequest& request) {
        Reply reply = ServeContent(big, request);
        // Only the first answer is slowed: 2000000 bytes at 1000000 a second leave about two
        // seconds to stop it in. The resumed transfer runs at full speed.
        if ((*served)++ == 0) {
            reply.bytesPerSecond = 1000000;
        }
        return reply;
    });
    downloader.Launch(item, true);
    // A progress of 0.1 means 200000 bytes, the lower bound checked below. The status test keeps
    // the loop from spinning forever if the transfer ends early; it relies on the order of the
    // enumeration's values.
    while (downloader.GetProgress() < 0.1 && downloader.GetStatus() <= DownloadStatus::Downloading) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    downloader.Stop();
    ASSERT_EQ(downloader.GetStatus(), DownloadStatus::Paused) << LogText();
    const std::uintmax_t partial = boost::filesystem::file_size(item.destination);
    EXPECT_GE(partial, 200000u);
    EXPECT_LT(partial, big.size());
    EXPECT_EQ(ReadFile(item.destination), big.substr(0, partial));

    item.downloadedSize = static_cast<std::int64_t>(partial);  // as its owner records it
    downloader.Launch(item, true);
    ASSERT_EQ(WaitForEnd(), DownloadStatus::Complete) << LogText();
    const std::vector<ReceivedRequest> requests = RequestsFor("paused.bin");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_FALSE(requests[0].HasHeader("Range"));
    // With 200000 bytes on disk, for example, the second request starts at 167232.
    EXPECT_EQ(requests[1].Header("Range"), "bytes=" + std::to_string(partial - 32768) + "-");
    EXPECT_EQ(ReadFile(item.destination), big);
}

TEST_F(TransferEndTest, StopWithoutTaskReturnsAtOnce) {
    downloader.Stop();
    EXPECT_EQ(downloader.GetStatus(), DownloadStatus::Starting);
    DownloadItem item = Serve("done.bin", content);
    downloader.Launch(item, true);
    ASSERT_EQ(WaitForEnd(), DownloadStatus::Complete);
    // Stopping after the end must not turn Complete into Paused.
    downloader.Stop();
    EXPECT_EQ(downloader.GetStatus(), DownloadStatus::Complete);
}

}  // namespace
}  // namespace Korvane::Testing
