// The downloader's decisions against a scripted fetcher, without sockets: where a
// transfer starts (the resume plan), what it makes of each answer (range policy), and
// how the transfer and the check of the file end.
#include "DownloadFixture.h"
#include "ScriptedFetcher.h"

#include <boost/filesystem/operations.hpp>

#include <optional>

namespace Korvane::Testing {
namespace {

using UpdateManager::RequestState;
using Answer = ScriptedFetcher::Answer;

// Feeds the downloader prepared answers through a ScriptedFetcher, which also records the requests
// made. The helpers shape answers, and a table pairs them with the file's state before the
// transfer and the outcome expected. For each case the loop prepares the file and queues the
// answers, which must happen before Run launches the download, and then compares status, requested
// starts and file content.
constexpr std::int64_t kSize = 100000;
// With 32768 bytes of overlap, 60000 bytes on disk resume at 27232.
constexpr std::int64_t kOverlap = UpdateManager::RESUME_BACKOFF;

// `answer` without a Content-Length.
Answer WithoutLength(Answer answer) {
    // -1 stands for a length that was not given; 0 would announce an empty body.
    answer.head.contentLength = -1;
    return answer;
}

// `answer`'s body cut after `bytes`, the connection then broken.
Answer CutAfter(Answer answer, std::size_t bytes) {
    // The head stays untouched, so only the body and the way it ends tell of the cut. A count
    // above the body's size would pad it with zero bytes instead.
    answer.body.resize(bytes);
    answer.end = RequestState::Interrupted;
    return answer;
}

// The part of `content` from `first` on, as a 206 says it.
Answer Part(const std::string& content, std::int64_t first) {
    // The last position in a Content-Range is inclusive, hence the size less one: starting at
    // 27232, 100000 bytes of content give "bytes 27232-99999/100000" and a body of 72768 bytes.
    const std::string range =
        "bytes " + std::to_string(first) + "-" + std::to_string(content.size() - 1) + "/" + std::to_string(content.size());
    return ScriptedFetcher::Success(206, content.substr(static_cast<std::size_t>(first)), {{"Content-Range", range}});
}

class TransferPlanTest : public DownloadTest {
protected:
    // Downloads `item` through `fetcher` until the status is final.
    DownloadStatus Run(const std::shared_ptr<ScriptedFetcher>& fetcher, const DownloadItem& item) {
        BackgroundDownloader scripted(fetcher);
        scripted.Launch(item, true);
        WaitUntil([&scripted] {
            const DownloadStatus status = scripted.GetStatus();
            return status != DownloadStatus::Starting && status != DownloadStatus::Downloading;
        });
        // A finished transfer keeps its status through a stop, so what is read next describes its
        // end. The progress is copied to the fixture because this downloader is gone when Run
        // returns.
        scripted.Stop();
        progress = scripted.GetProgress();
        return scripted.GetStatus();
    }

    const std::string content = Content(kSize);
    double progress = -1;
};

TEST_F(TransferPlanTest, ResumePlanRangePolicyAndEndings) {
    std::string damaged = content;
    // Flipping one bit keeps the length at 100000, so only the checksum can reject this body.
    damaged[kSize / 2] = static_cast<char>(damaged[kSize / 2] ^ 1);
    const Answer whole = ScriptedFetcher::Success(200, content);
    const struct {
        const char* name;
        std::int64_t onDisk;          // bytes of the content already in the file; -1: no file
        std::int64_t downloadedSize;  // what the caller says an earlier attempt wrote
        std::vector<Answer> answers;
        // The start of each request in order, 0 when everything is asked for. A part starting at
        // 1000 where 27232 was asked for is dropped, which gives the two entries 27232 and 0.
        std::vector<std::int64_t> rangesAsked;
        DownloadStatus status;
        std::optional<std::string> file;  // what the file holds at the end; unchecked when none
    } cases[] = {
        {"fresh download", -1, 0, {whole}, {0}, DownloadStatus::Complete, content},
        {"resumed less the overlap", 60000, 60000, {Part(content, 60000 - kOverlap)}, {60000 - kOverlap},
         DownloadStatus::Complete, content},
        {"a file other than the caller says starts over", 60000, 50000, {whole}, {0}, DownloadStatus::Complete,
         content},
        {"a part within the overlap starts over", kOverlap, kOverlap, {whole}, {0}, DownloadStatus::Complete, content},
        {"a server ignoring the range is written from the start", 60000, 60000, {whole}, {60000 - kOverlap},
         DownloadStatus::Complete, content},
        {"a part from elsewhere asks again for all", 60000, 60000, {Part(content, 1000), whole},
         {60000 - kOverlap, 0}, DownloadStatus::Complete, content},
        {"an announced size other than expected writes nothing", -1, 0,
         {ScriptedFetcher::Success(200, content.substr(0, 90000))}, {0}, DownloadStatus::Error, ""},
        {"a body without length is read up to the expected size", -1, 0, {WithoutLength(whole)}, {0},
         DownloadStatus::Complete, content},
        {"a body without length beyond the expected size is an error", -1, 0,
         {WithoutLength(ScriptedFetcher::Success(200, content + "tail"))}, {0}, DownloadStatus::Error, std::nullopt},
        {"a body that fails its checksum", -1, 0, {ScriptedFetcher::Success(200, damaged)}, {0},
         DownloadStatus::Error, std::nullopt},
        {"a body cut short is kept for resuming", -1, 0, {CutAfter(whole, 50000)}, {0},
         DownloadStatus::Interrupted, content.substr(0, 50000)},
        {"a refused answer with nothing to resume", -1, 0, {ScriptedFetcher::Refused(404)}, {0},
         DownloadStatus::Error, ""},
        {"a refused answer with enough to resume", 80000, 80000, {ScriptedFetcher::Refused(503)},
         {80000 - kOverlap}, DownloadStatus::Interrupted, content.substr(0, 80000)},
        {"no answer at all", -1, 0, {}, {0}, DownloadStatus::Interrupted, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DownloadItem item = ItemFor("setup.exe", content);
        // The cases share one destination, so what the previous case left has to go first;
        // otherwise it would count as bytes on disk. Removing a file that does not exist is no
        // error.
        boost::filesystem::remove(item.destination);
        if (c.onDisk >= 0) {
            WriteFile(item.destination, content.substr(0, static_cast<std::size_t>(c.onDisk)));
        }
        item.downloadedSize = c.downloadedSize;
        // A new fetcher for each case keeps unused answers and recorded requests from reaching the
        // next one.
        const auto fetcher = std::make_shared<ScriptedFetcher>();
        for (const Answer& answer : c.answers) {
            fetcher->Push(answer);
        }

        EXPECT_EQ(Run(fetcher, item), c.status) << LogText();
        std::vector<std::int64_t> asked;
        for (const UpdateManager::Request& request : fetcher->Requests()) {
            EXPECT_EQ(request.url, item.url);
            asked.push_back(request.rangeStart);
        }
        // Comparing whole vectors also checks the number of requests, so an extra retry fails the
        // case.
        EXPECT_EQ(asked, c.rangesAsked);
        // An empty string is still a value and gets compared; only nullopt skips the check.
        if (c.file) {
            // Comparing inside EXPECT_TRUE keeps up to 100000 bytes of content out of the failure
            // message.
            EXPECT_TRUE(ReadFile(item.destination) == *c.file) << "the file differs";
        }
        if (c.status == DownloadStatus::Complete) {
            EXPECT_EQ(progress, 1.0);
        }
    }
}

}  // namespace
}  // namespace Korvane::Testing
