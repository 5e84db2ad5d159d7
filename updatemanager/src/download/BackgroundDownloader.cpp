/*
 * Runs one download or a queue of them on a single background task, which callers steer through
 * atomics and the fetcher's abort. Every launch first stops the previous task and waits for it, so
 * the item list and per-run state change only while no task runs. Progress is kept both per file
 * and for the whole list.
 */
#include "download/BackgroundDownloader.h"

#include "Log.h"
#include "download/Fraction.h"
#include "web/InputLimits.h"

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "download";

}  // namespace

BackgroundDownloader::BackgroundDownloader(std::shared_ptr<Fetcher> fetcher)
    : fetcher_(std::move(fetcher)), lowSpeedBytes_(kLowSpeedBytes), lowSpeedWindow_(kLowSpeedWindow) {}

// Stop rethrows whatever the task threw, and an exception leaving a destructor would end the
// program.
BackgroundDownloader::~BackgroundDownloader() {
    try {
        Stop();
    } catch (const std::exception& error) {
        Log(kChannel, LOG_ERROR, "Download task failed: ", error.what());
    } catch (...) {
        Log(kChannel, LOG_ERROR, "Download task failed.");
    }
}

void BackgroundDownloader::Launch(const DownloadItem& item, bool single) {
    Stop();
    if (single) {
        // -1 marks a run without a queue, which makes GetProgress report the single file's
        // fraction.
        currentIndex_ = -1;
    }
    status_ = DownloadStatus::Starting;
    fileRefused_ = false;
    serverBusyFor_.reset();
    SetProgress(Fraction(item.downloadedSize, item.expectedSize));
    keepRunning_ = true;
    // Stop cleared keepRunning_ and may have aborted the fetcher; both must be undone before the
    // new task starts.
    fetcher_->ClearAbort();
    // SetLowSpeedLimit does not touch transferLimits_, so its values are taken over here at the
    // next launch.
    transferLimits_.lowSpeedBytes = lowSpeedBytes_;
    transferLimits_.lowSpeedWindow = lowSpeedWindow_;
    task_ = std::async(std::launch::async, [this, item, single] { RunTransfers(item, single); });
}

void BackgroundDownloader::SetLowSpeedLimit(std::int64_t leastBytes, std::chrono::milliseconds window) {
    lowSpeedBytes_ = leastBytes;
    lowSpeedWindow_ = window;
}

void BackgroundDownloader::LaunchQueue(const std::vector<DownloadItem>& items) {
    if (items.empty()) {
        return;
    }
    // The lists belong to the task while it runs.
    Stop();
    items_ = items;
    checksums_.assign(items.size(), std::string());
    totalSize_ = 0;
    for (const DownloadItem& item : items_) {
        totalSize_ += item.expectedSize;
    }
    // The index, items_ and totalSize_ must be set before Launch, whose SetProgress call reads
    // them.
    currentIndex_ = 0;
    Launch(items_[0], false);
}

void BackgroundDownloader::Stop() {
    // Cleared before the abort, so that the transfer it breaks off is classed as Paused rather
    // than as a failure.
    keepRunning_ = false;
    if (task_.valid()) {
        fetcher_->Abort();
        // Moved out first, so task_ is already empty if get() throws the task's exception.
        std::future<void> task = std::move(task_);
        task.get();
    }
}

double BackgroundDownloader::GetProgress() const {
    return currentIndex_.load() < 0 ? progress_.load() : listProgress_.load();
}

void BackgroundDownloader::SetProgress(double fraction) {
    progress_ = fraction;
    const int index = currentIndex_.load();
    if (index < 0 || static_cast<std::size_t>(index) >= items_.size() || totalSize_ <= 0) {
        listProgress_ = 0.0;
        return;
    }
    // Each file weighs by its expected size.
    std::int64_t done = 0;
    for (int i = 0; i < index; ++i) {
        done += items_[i].expectedSize;
    }
    // With sizes 100 and 300, half of the second file gives (100 + 150) / 400 = 0.625.
    const double current = static_cast<double>(items_[index].expectedSize) * fraction;
    listProgress_ = (static_cast<double>(done) + current) / static_cast<double>(totalSize_);
}

void BackgroundDownloader::RunTransfers(const DownloadItem& item, bool single) {
    if (single) {
        HttpDownload(item);
        return;
    }
    // The loop does not advance the index itself: it is read again after each transfer, and -1 or
    // a status other than Starting or Downloading ends the queue.
    for (int index = currentIndex_.load(); index != -1; index = currentIndex_.load()) {
        const DownloadStatus status = status_.load();
        if ((status != DownloadStatus::Starting && status != DownloadStatus::Downloading) ||
            static_cast<std::size_t>(index) >= items_.size()) {
            return;
        }
        HttpDownload(items_[index]);
    }
}

DownloadStatus BackgroundDownloader::FailedStatus() const {
    if (!keepRunning_.load()) {
        return DownloadStatus::Paused;
    }
    // Exactly RESUME_BACKOFF bytes still gives Error; only a position beyond it counts as
    // Interrupted.
    return currentPosition_ > RESUME_BACKOFF ? DownloadStatus::Interrupted : DownloadStatus::Error;
}

DownloadStatus BackgroundDownloader::InterruptedStatus() const {
    return keepRunning_.load() ? DownloadStatus::Interrupted : DownloadStatus::Paused;
}

}  // namespace Korvane::UpdateManager
