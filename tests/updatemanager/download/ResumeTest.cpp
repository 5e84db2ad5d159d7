// Where a transfer starts, what it asks the server for and where it writes.
#include "DownloadFixture.h"

#include <future>

namespace Korvane::Testing {
namespace {

constexpr std::size_t kSize = 200000;

class ResumeTest : public DownloadTest {
protected:
    // The Range header of the one request made for `name`; "none" without one.
    std::string OnlyRange(const std::string& name) const {
        const std::vector<ReceivedRequest> requests = RequestsFor(name);
        EXPECT_EQ(requests.size(), 1u);
        if (requests.empty()) {
            return "";
        }
        return requests[0].HasHeader("Range") ? requests[0].Header("Range") : "none";
    }

    const std::string content = Content(kSize);
};

TEST_F(ResumeTest, FreshDownloadAsksForEverything) {
    DownloadItem item = Serve("setup.exe", content);
    // The answer waits until the launch value of the progress has been read.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    server->Route("/files/setup.exe", [content = content, released](const ReceivedRequest& request) {
        released.wait();
        return ServeContent(content, request);
    });

    downloader.Launch(item, true);
    EXPECT_EQ(downloader.GetProgress(), 0.0);
    release.set_value();
    ASSERT_EQ(WaitForEnd(), DownloadStatus::Complete);

    EXPECT_EQ(OnlyRange("setup.exe"), "none");
    EXPECT_EQ(ReadFile(item.destination), content);
    EXPECT_EQ(downloader.GetProgress(), 1.0);
    EXPECT_EQ(downloader.Checksum(), item.expectedChecksum);
    EXPECT_EQ(downloader.CurrentIndex(), -1);
    const std::string path = "\"" + item.destination + "\"";
    EXPECT_TRUE(Logged("HttpDownload Start " + item.url + " -> " + path + " (expected size: 200000, checksum: " +
                       item.expectedChecksum))
        << LogText();
    EXPECT_TRUE(Logged("Download complete (" + path + ")"));
    EXPECT_TRUE(Logged("Download " + item.destination + " : "));
}

TEST_F(ResumeTest, UrlWithoutSchemeIsFetchedOverHttp) {
    DownloadItem item = Serve("noscheme.bin", content);
    item.url = item.url.substr(std::string("http://").size());
    downloader.Launch(item, true);
    ASSERT_EQ(WaitForEnd(), DownloadStatus::Complete) << LogText();
    EXPECT_EQ(ReadFile(item.destination), content);
}

// A single or list download takes downloadedSize as given: bytes on disk that do not
// match it are thrown away and the whole file is fetched.
TEST_F(ResumeTest, FileNotMatchingDownloadedSizeIsFetchedWhole) {
    struct Case {
        std::size_t onDisk;  // SIZE_MAX: no file
        std::int64_t downloadedSize;
    };
    const Case cases[] = {{120000, 100000}, {50000, 0}, {SIZE_MAX, 100000}};
    int n = 0;
    for (const bool single : {true, false}) {
        for (const Case& c : cases) {
            const std::string name = "mismatch" + std::to_string(n++) + ".bin";
            DownloadItem item = Serve(name, content);
            if (c.onDisk != SIZE_MAX) {
                // The start of the right content: only the recorded size may vouch for it.
                WriteFile(item.destination, content.substr(0, c.onDisk));
            }
            item.downloadedSize = c.downloadedSize;
            if (single) {
                downloader.Launch(item, true);
            } else {
                downloader.LaunchQueue({item});
            }
            ASSERT_EQ(WaitForEnd(), DownloadStatus::Complete) << name << LogText();
            EXPECT_EQ(OnlyRange(name), "none") << name;
            EXPECT_EQ(ReadFile(item.destination), content) << name;
        }
    }
}

// The last RESUME_BACKOFF bytes on disk are fetched again and written over in place;
// what lies before them is kept as it is.
TEST_F(ResumeTest, ResumesBackoffBytesBeforeTheEndOfWhatIsOnDisk) {
    DownloadItem item = Serve("resume.bin", content);
    WriteFile(item.destination, content.substr(0, 67232) + std::string(32768, 'j'));
    item.downloadedSize = 100000;
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    server->Route("/files/resume.bin", [content = content, released](const ReceivedRequest& request) {
        released.wait();
        return ServeContent(content, request);
    });

    downloader.Launch(item, true);
    EXPECT_DOUBLE_EQ(downloader.GetProgress(), 100000.0 / kSize);
    release.set_value();
    ASSERT_EQ(WaitForEnd(), DownloadStatus::Complete) << LogText();
    EXPECT_EQ(OnlyRange("resume.bin"), "bytes=67232-");
    EXPECT_EQ(ReadFile(item.destination), content);
}

TEST_F(ResumeTest, UpToBackoffBytesOnDiskStartOver) {
    const std::pair<std::int64_t, std::string> cases[] = {
        {32767, "none"}, {32768, "none"}, {32769, "bytes=1-"}};
    for (const auto& [onDisk, range] : cases) {
        const std::string name = "backoff" + std::to_string(onDisk) + ".bin";
        DownloadItem item = Serve(name, content);
        // Junk past the first byte: a download that started over rewrites all of it.
        WriteFile(item.destination, content.substr(0, 1) + std::string(onDisk - 1, 'j'));
        item.downloadedSize = onDisk;
        downloader.Launch(item, true);
        ASSERT_EQ(WaitForEnd(), DownloadStatus::Complete) << name << LogText();
        EXPECT_EQ(OnlyRange(name), range) << name;
        EXPECT_EQ(ReadFile(item.destination), content) << name;
    }
}

TEST_F(ResumeTest, CompleteFileFetchesItsLastBackoffBytesAgain) {
    DownloadItem item = Serve("complete.bin", content);
    WriteFile(item.destination, content);
    item.downloadedSize = kSize;
    downloader.Launch(item, true);
    ASSERT_EQ(WaitForEnd(), DownloadStatus::Complete) << LogText();
    EXPECT_EQ(OnlyRange("complete.bin"), "bytes=167232-");
    EXPECT_EQ(ReadFile(item.destination), content);
    EXPECT_EQ(downloader.Checksum(), item.expectedChecksum);
}

// A file longer than the resource ends where the resource does, once the server has
// sent its end (206 for the tail, or 416 when nothing is missing); the checksum then
// decides. Longer still, the range starts past the resource and the server refuses it.
TEST_F(ResumeTest, FileLongerThanTheResource) {
    struct Case {
        std::size_t extra;
        std::string range;
        DownloadStatus status;
    };
    const Case cases[] = {
        {1000, "bytes=168232-", DownloadStatus::Complete},
        {32768, "bytes=200000-", DownloadStatus::Complete},
        {40000, "bytes=207232-", DownloadStatus::Interrupted},
    };
    for (const Case& c : cases) {
        const std::string name = "longer" + std::to_string(c.extra) + ".bin";
        DownloadItem item = Serve(name, content);
        const std::string onDisk = content + std::string(c.extra, 'j');
        WriteFile(item.destination, onDisk);
        item.downloadedSize = static_cast<std::int64_t>(onDisk.size());
        downloader.Launch(item, true);
        ASSERT_EQ(WaitForEnd(), c.status) << name << LogText();
        EXPECT_EQ(OnlyRange(name), c.range) << name;
        EXPECT_EQ(ReadFile(item.destination), c.status == DownloadStatus::Complete ? content : onDisk) << name;
    }
}

// A server that ignores Range sends the whole resource with 200: it is written from
// byte 0, and the file holds exactly what was written, also when the body breaks off.
TEST_F(ResumeTest, ServerIgnoringRangeRestartsFromTheStart) {
    struct Case {
        std::size_t closeAfter;
        bool sizeKnown;
        DownloadStatus status;
        std::string file;
    };
    const Case cases[] = {
        {SIZE_MAX, true, DownloadStatus::Complete, content},
        {SIZE_MAX, false, DownloadStatus::Complete, content},  // told by the 200, not by the size
        {50000, true, DownloadStatus::Interrupted, content.substr(0, 50000)},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string name = "norange" + std::to_string(n++) + ".bin";
        DownloadItem item = ItemFor(name, content);
        server->Route("/files/" + name, [content = content, c](const ReceivedRequest&) {
            Reply reply;
            reply.body = content;
            reply.closeAfter = c.closeAfter;
            return reply;
        });
        WriteFile(item.destination, content.substr(0, 100000));
        item.downloadedSize = 100000;
        if (!c.sizeKnown) {
            item.expectedSize = 0;
        }
        downloader.Launch(item, true);
        ASSERT_EQ(WaitForEnd(), c.status) << name << LogText();
        EXPECT_EQ(OnlyRange(name), "bytes=67232-") << name;
        EXPECT_EQ(ReadFile(item.destination), c.file) << name;
    }
}

}  // namespace
}  // namespace Korvane::Testing
