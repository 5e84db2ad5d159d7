// Lists of files downloaded one after the other.
#include "DownloadFixture.h"

#include <chrono>
#include <thread>

namespace Korvane::Testing {
namespace {

// Three files of 10000, 20000 and 70000 bytes, 100000 in all, so their shares of the progress are
// 0.1, 0.2 and 0.7. The sizes must differ, since Content derives the bytes from the size.
class ListDownloadTest : public DownloadTest {
protected:
    std::vector<DownloadItem> ServeThree() {
        return {Serve("first.zip", first), Serve("second.dat", second), Serve("third.exe", third)};
    }

    const std::string first = Content(10000);
    const std::string second = Content(20000);
    const std::string third = Content(70000);
};

TEST_F(ListDownloadTest, DownloadsEveryItemInOrderAndRecordsEach) {
    const std::vector<DownloadItem> items = ServeThree();
    downloader.LaunchQueue(items);
    ASSERT_EQ(WaitForEnd(), DownloadStatus::Complete) << LogText();

    // No item is current once the list is complete; after a failure the index stays at the item
    // that failed.
    EXPECT_EQ(downloader.CurrentIndex(), -1);
    EXPECT_EQ(downloader.GetProgress(), 1.0);
    EXPECT_EQ(ReadFile(items[0].destination), first);
    EXPECT_EQ(ReadFile(items[1].destination), second);
    EXPECT_EQ(ReadFile(items[2].destination), third);
    EXPECT_EQ(downloader.Checksums(),
              (std::vector<std::string>{Md5(first), Md5(second), Md5(third)}));
    // A list reports its checksums per item through Checksums(), while the single Checksum() stays
    // empty.
    EXPECT_TRUE(downloader.Checksum().empty());
    ASSERT_EQ(downloader.Items().size(), 3u);
    EXPECT_EQ(downloader.Items()[2].url, items[2].url);

    const std::vector<ReceivedRequest> requests = server->Requests();
    // Exactly three requests in all, so no file was asked for twice.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].target, "/files/first.zip");
    EXPECT_EQ(requests[1].target, "/files/second.dat");
    EXPECT_EQ(requests[2].target, "/files/third.exe");
}

// Each file weighs by its expected size: half of the second of 10, 20 and 70 is 0.2.
TEST_F(ListDownloadTest, ProgressIsWeightedByExpectedSize) {
    std::vector<DownloadItem> items = ServeThree();
    // A server of its own for the second file sends 10000 of its 20000 bytes and then holds back
    // the rest for a minute, so the progress stands still while it is checked: (10000 + 10000) /
    // 100000 = 0.2.
    TestHttpServer stalling;
    stalling.Route("/files/second.dat", [second = second](const ReceivedRequest& request) {
        Reply reply = ServeContent(second, request);
        reply.stallAfter = 10000;
        reply.stallFor = std::chrono::minutes(1);
        return reply;
    });
    items[1].url = stalling.Url("/files/second.dat");

    downloader.LaunchQueue(items);
    // The small tolerance keeps rounding in the sum from holding up the wait until its time-out.
    WaitUntil([this] { return downloader.CurrentIndex() == 1 && downloader.GetProgress() >= 0.2 - 1e-9; },
              std::chrono::seconds(60));
    EXPECT_EQ(downloader.CurrentIndex(), 1);
    EXPECT_DOUBLE_EQ(downloader.GetProgress(), 0.2);
    EXPECT_EQ(downloader.GetStatus(), DownloadStatus::Downloading);
}

TEST_F(ListDownloadTest, ItemFailingVerificationEndsTheList) {
    std::vector<DownloadItem> items = ServeThree();
    // The file arrives whole; only the checksum it is compared with is wrong.
    items[1].expectedChecksum = Md5("something else");
    downloader.LaunchQueue(items);
    ASSERT_EQ(WaitForEnd(), DownloadStatus::Error);
    EXPECT_EQ(downloader.CurrentIndex(), 1);
    // The failed item's entry holds the checksum of the bytes received, not the expected one, and
    // the item never started keeps an empty entry.
    EXPECT_EQ(downloader.Checksums(), (std::vector<std::string>{Md5(first), Md5(second), ""}));
    EXPECT_TRUE(RequestsFor("third.exe").empty());
    EXPECT_FALSE(boost::filesystem::exists(items[2].destination));
}

TEST_F(ListDownloadTest, EmptyListChangesNothing) {
    const std::vector<DownloadItem> items = ServeThree();
    downloader.LaunchQueue(items);
    ASSERT_EQ(WaitForEnd(), DownloadStatus::Complete);
    // An empty list must leave the finished one in place: its status, items and checksums remain,
    // and no further request goes out.
    downloader.LaunchQueue({});
    EXPECT_EQ(downloader.GetStatus(), DownloadStatus::Complete);
    EXPECT_EQ(downloader.Items().size(), 3u);
    EXPECT_EQ(downloader.Checksums().size(), 3u);
    EXPECT_EQ(server->Requests().size(), 3u);
}

}  // namespace
}  // namespace Korvane::Testing
