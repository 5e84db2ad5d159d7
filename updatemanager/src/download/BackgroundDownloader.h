#pragma once

#include "Digest.h"
#include "download/DownloadItem.h"
#include "download/DownloadStatus.h"
#include "web/Fetcher.h"

#include <boost/filesystem/path.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// Bytes already on disk that a resumed transfer fetches and writes again.
constexpr std::int64_t RESUME_BACKOFF = 32768;

// Downloads one file, or a list of files one after the other, on a background task.
// It never calls back: its owner polls GetStatus and GetProgress. Launch, LaunchQueue,
// Stop and the accessors belong to one owning thread (the message thread); status and
// progress may be read at any time, the other accessors while no task runs or once
// the status is Complete. Failures end in a status, with a line on the "download"
// log channel. Each transfer goes through the fetcher it is given (the program's web
// client by default), which it uses alone.
class BackgroundDownloader {
public:
    explicit BackgroundDownloader(std::shared_ptr<Fetcher> fetcher = NewWebFetcher());
    // Stops a running download and waits for its task.
    ~BackgroundDownloader();
    BackgroundDownloader(const BackgroundDownloader&) = delete;
    BackgroundDownloader& operator=(const BackgroundDownloader&) = delete;

    // Starts downloading `item` on a new task, after stopping any running one. With
    // `single` false the item is the first one of the list set up by LaunchQueue.
    // What the destination already holds is resumed.
    void Launch(const DownloadItem& item, bool single);
    // Starts downloading all `items` in order, each from the downloadedSize given;
    // stops at the first that does not complete. Does nothing for an empty list.
    void LaunchQueue(const std::vector<DownloadItem>& items);
    // Stops a running transfer (it ends Paused): ends its connection, so that a read
    // waiting for the server returns at once, and waits until the task has ended.
    // Returns at once when nothing runs. An exception that escaped the task is raised
    // again here.
    void Stop();
    // Each transfer launched from now on must bring `leastBytes` within every `window`,
    // else it ends Interrupted. Default: 1 KiB within 60 s; a window of 0 switches the
    // rule off.
    void SetLowSpeedLimit(std::int64_t leastBytes, std::chrono::milliseconds window);
    // Progress from 0 to 1 of the single download, or of the whole list weighted by
    // the items' expected sizes (0 when they add up to 0).
    double GetProgress() const;

    DownloadStatus GetStatus() const { return status_.load(); }
    // MD5 recorded for a single download (empty when none was checked).
    const std::string& Checksum() const { return checksum_; }
    // MD5 recorded for each item of a list download.
    const std::vector<std::string>& Checksums() const { return checksums_; }
    // Why the last verified file did not match its expected SHA-256 and size ("SHA-256
    // mismatch for <path>", "size mismatch for <path>"); empty otherwise.
    const std::string& Mismatch() const { return mismatch_; }
    // Whether the last file read to its end failed its check (Verify answered Error);
    // false again at each launch.
    bool FileRefused() const { return fileRefused_; }
    // How long the server asked not to be asked again, when the last transfer ended
    // with its busy answer (429 or 503 with Retry-After, see ServerBusyFor): the status
    // is then Error, whatever is on disk. Nothing again at each launch.
    std::optional<std::chrono::seconds> ServerBusyFor() const { return serverBusyFor_; }
    const std::vector<DownloadItem>& Items() const { return items_; }
    // Index of the list item being downloaded; -1 for a single download and once a
    // list has finished.
    int CurrentIndex() const { return currentIndex_.load(); }

    // Transfers one item on the calling thread in three steps: the resume plan
    // (ResumePoint: what its destination holds is resumed when that matches the item's
    // downloadedSize), the transfer, and the check of a file whose body was read to its
    // end (VerifyAndAdvance). The outcome is in GetStatus; for a list, a verified item
    // that is not the last moves the index on and leaves the status Downloading. Runs
    // on the download task.
    void HttpDownload(const DownloadItem& item);
    // Checks the file at `path` against the size the server announced, the item's
    // expected MD5, and its expected SHA-256 and size when it has one; records the MD5
    // for the item (`index`, or -1 for a single download). The MD5 and the SHA-256 are
    // taken from `written` (the digests of the bytes written, by algorithm) when they
    // are there, else read from disk. Complete when every check that could be made
    // passed, else Error.
    DownloadStatus Verify(const DownloadItem& item, int index, const boost::filesystem::path& path,
                          const std::map<DigestAlgorithm, std::string>& written = {});

private:
    // Writes the body of one answer into the file, as its BodyPlan says.
    class TransferSink;

    // The task body: one transfer for a single download, else the list from the
    // current index on.
    void RunTransfers(const DownloadItem& item, bool single);
    // Asks for the resource at `url` from `resumePoint` on and writes the body to
    // `out` until it ends, breaks off or a stop is asked for; a body read to its end
    // leaves the status Downloading. Returns whether the file is written from its
    // start instead of from the resume point.
    bool Transfer(const DownloadItem& item, const std::string& url, std::int64_t resumePoint, std::ostream& out);
    // The status after the transfer's `answer`; a sink that refused or stopped the body
    // has set it already.
    DownloadStatus StatusAfter(const Response& answer) const;
    // Checks the file whose body was read to its end and moves a list on to its next
    // item.
    void VerifyAndAdvance(const DownloadItem& item, int index, const boost::filesystem::path& path,
                          const std::map<DigestAlgorithm, std::string>& written);
    // Interrupted when enough is on disk to be worth resuming, else Error; Paused
    // whenever a stop was asked for, since stopping breaks the connection off.
    DownloadStatus FailedStatus() const;
    // Paused when a stop was asked for, else Interrupted.
    DownloadStatus InterruptedStatus() const;
    // Sets the progress of the current file and, for a list, of the whole list.
    void SetProgress(double fraction);

    std::future<void> task_;
    std::atomic<bool> keepRunning_{false};
    std::atomic<double> progress_{0.0};
    // Progress of the whole list, kept with progress_ so that a reader never pairs the
    // finished file's fraction with the next file's index.
    std::atomic<double> listProgress_{0.0};
    std::atomic<DownloadStatus> status_{DownloadStatus::Starting};
    const std::shared_ptr<Fetcher> fetcher_;
    std::int64_t lowSpeedBytes_;
    std::chrono::milliseconds lowSpeedWindow_;
    Limits transferLimits_;  // of the running task, fixed at its launch
    std::int64_t currentPosition_ = 0;
    std::int64_t expectedTotal_ = 0;
    std::string checksum_;
    std::string mismatch_;
    bool fileRefused_ = false;
    std::optional<std::chrono::seconds> serverBusyFor_;
    std::vector<std::string> checksums_;
    std::vector<DownloadItem> items_;
    std::atomic<int> currentIndex_{-1};
    std::int64_t totalSize_ = 0;
};

}  // namespace Korvane::UpdateManager
