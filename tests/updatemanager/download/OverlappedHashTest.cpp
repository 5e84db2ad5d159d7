// The checksum computed while the file is written, and stopping a transfer that waits
// for its server.
#include "DownloadFixture.h"
#include "OpenSslTool.h"
#include "TlsSetUp.h"
#include "download/FileWriteBuffer.h"
#include "download/WriteHasher.h"
#include "web/SSLContextInitializer.h"

#include <chrono>
#include <future>
#include <ostream>

namespace Korvane::Testing {
namespace {

using UpdateManager::DigestAlgorithm;
using UpdateManager::FileWriteBuffer;
using UpdateManager::WriteHasher;

constexpr std::size_t kSize = 300000;

class OverlappedHashTest : public DownloadTest {
protected:
    const std::string content = Content(kSize);
};

// Whatever the transfer does with the file, the checksum it records is the MD5 of the
// file it leaves, and it comes from the bytes written, not from reading the file again.
// The same holds for the SHA-256 that an item may expect: it matches exactly when the
// file is the server's content.
TEST_F(OverlappedHashTest, ChecksumOfTheBytesWrittenEqualsTheFilesChecksum) {
    std::string damaged = content.substr(0, 150000);
    damaged[1000] ^= 1;
    struct Case {
        std::string name;
        std::string onDisk;      // before the transfer; "" for no file
        bool ignoreRange;        // the server answers 200 with everything
        std::string range;       // the Range header sent; "none" without one
        bool sha256;             // the item expects the SHA-256 of the content too
        DownloadStatus status;
    };
    const Case cases[] = {
        {"fresh", "", false, "none", false, DownloadStatus::Complete},
        {"resumed", content.substr(0, 150000), false, "bytes=117232-", false, DownloadStatus::Complete},
        {"restarted", content.substr(0, 150000), true, "bytes=117232-", false, DownloadStatus::Complete},
        {"complete-416", content + std::string(32768, 'j'), false, "bytes=300000-", false, DownloadStatus::Complete},
        {"damaged-prefix", damaged, false, "bytes=117232-", false, DownloadStatus::Error},
        {"fresh-sha256", "", false, "none", true, DownloadStatus::Complete},
        {"resumed-sha256", content.substr(0, 150000), false, "bytes=117232-", true, DownloadStatus::Complete},
        {"damaged-prefix-sha256", damaged, false, "bytes=117232-", true, DownloadStatus::Error},
    };
    const std::string contentFile = folder.File("content.bin");
    WriteFile(contentFile, content);
    const std::string contentSha256 = Sha256Sum(contentFile);
    for (const Case& c : cases) {
        const std::string name = c.name + ".bin";
        DownloadItem item = ItemFor(name, content);
        server->Route("/files/" + name, [content = content, c](const ReceivedRequest& request) {
            if (!c.ignoreRange) {
                return ServeContent(content, request);
            }
            Reply reply;
            reply.body = content;
            return reply;
        });
        if (!c.onDisk.empty()) {
            WriteFile(item.destination, c.onDisk);
        }
        item.downloadedSize = static_cast<std::int64_t>(c.onDisk.size());
        if (c.sha256) {
            item.expectedSha256 = contentSha256;
        }
        downloader.Launch(item, true);
        ASSERT_EQ(WaitForEnd(), c.status) << c.name << LogText();

        const std::vector<ReceivedRequest> requests = RequestsFor(name);
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_EQ(requests[0].HasHeader("Range") ? requests[0].Header("Range") : "none", c.range) << c.name;
        const std::string written = ReadFile(item.destination);
        EXPECT_EQ(written.size(), kSize) << c.name;
        EXPECT_EQ(downloader.Checksum(), Md5(written)) << c.name;
        EXPECT_EQ(written == content, c.status == DownloadStatus::Complete) << c.name;
        // The SHA-256 of the bytes written matched the file's exactly when the file is the content.
        EXPECT_EQ(downloader.Mismatch().empty(), !c.sha256 || Sha256Sum(item.destination) == contentSha256)
            << c.name << ": " << downloader.Mismatch();
    }
    EXPECT_FALSE(Logged(" read from disk")) << LogText();
}

// The hasher on its own, behind a file write buffer: the digests cover the file's first
// bytes without a gap, or there are none.
TEST_F(OverlappedHashTest, HasherDigestsCoverTheFilesStartWithoutAGap) {
    const std::string path = folder.File("hashed.bin");
    const std::string bytes = Content(100000);
    struct Case {
        std::string name;
        std::int64_t prefix;      // read from the file as it is before writing
        std::int64_t writeFrom;   // where the writing starts
        bool rewindToZero;        // after some bytes, the writing starts again at 0
        bool covered;
    };
    const Case cases[] = {
        {"from-zero", 0, 0, false, true},
        {"prefix-then-rest", 40000, 40000, false, true},
        {"gap-after-prefix", 30000, 40000, false, false},
        {"prefix-longer-than-file", 200000, 200000, false, false},
        {"rewound", 40000, 40000, true, true},
    };
    for (const Case& c : cases) {
        WriteFile(path, bytes.substr(0, 40000));
        WriteHasher hasher({DigestAlgorithm::Md5, DigestAlgorithm::Sha256}, 4096);
        FileWriteBuffer file(4096);
        ASSERT_TRUE(file.Open(path));
        file.SetSink(&hasher);
        if (c.prefix > 0) {
            hasher.HashPrefix(path, c.prefix);
        }
        std::ostream out(&file);
        if (c.rewindToZero) {
            out.seekp(c.writeFrom);
            out.write(bytes.data(), 10000);  // wrong bytes at the wrong place, then a restart
            out.seekp(0);
            out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        } else if (c.writeFrom < static_cast<std::int64_t>(bytes.size())) {
            out.seekp(c.writeFrom);
            out.write(bytes.data() + c.writeFrom, static_cast<std::streamsize>(bytes.size() - c.writeFrom));
        }
        ASSERT_TRUE(file.Close()) << c.name;
        const auto digests = hasher.Finish(static_cast<std::int64_t>(bytes.size()));
        if (c.covered) {
            ASSERT_EQ(digests.size(), 2u) << c.name;
            EXPECT_EQ(digests.at(DigestAlgorithm::Md5), Md5(bytes)) << c.name;
            EXPECT_EQ(digests.at(DigestAlgorithm::Sha256), Sha256Sum(path)) << c.name;
            EXPECT_EQ(ReadFile(path), bytes) << c.name;
        } else {
            EXPECT_TRUE(digests.empty()) << c.name;
        }
    }
}

// Stopping does not wait for a server that went quiet: the connection is ended, the
// transfer counts as paused and what arrived stays on disk.
TEST_F(OverlappedHashTest, StopEndsATransferWaitingForItsServer) {
    const TlsMaterial& material = SharedTlsMaterial();
    material.TrustTestCaByDefault();
    const Poco::Korvane::SSLContextInitializer tls;
    TestHttpServer secure(material.Trusted().certificateFile, material.Trusted().privateKeyFile);
    for (TestHttpServer* stalling : {server.get(), &secure}) {
        const std::string name = stalling == &secure ? "stalled-tls.bin" : "stalled.bin";
        stalling->Route("/files/" + name, [content = content](const ReceivedRequest&) {
            Reply reply;
            reply.body = content;
            reply.stallAfter = 100000;
            reply.stallFor = std::chrono::minutes(5);  // ended early when the server goes
            return reply;
        });
        DownloadItem item = ItemFor(name, content);
        item.url = stalling->Url("/files/" + name);
        downloader.Launch(item, true);
        ASSERT_TRUE(WaitUntil([this] { return downloader.GetProgress() >= 100000.0 / kSize; },
                              std::chrono::seconds(20)))
            << name << LogText();

        std::future<void> stop = std::async(std::launch::async, [this] { downloader.Stop(); });
        ASSERT_EQ(stop.wait_for(std::chrono::seconds(20)), std::future_status::ready) << name;
        stop.get();
        EXPECT_EQ(downloader.GetStatus(), DownloadStatus::Paused) << name << LogText();
        EXPECT_EQ(ReadFile(item.destination), content.substr(0, 100000)) << name;
    }
}

}  // namespace
}  // namespace Korvane::Testing
