// The transfer of one file in its steps: resume plan, transfer (request and writing in
// place), how it ended, verification and the next item.
#include "download/BackgroundDownloader.h"

#include "FileChecks.h"
#include "Log.h"
#include "LogText.h"
#include "QuotedPath.h"
#include "RedactedUrl.h"
#include "Timing.h"
#include "Utf8Paths.h"
#include "download/AnswerChecks.h"
#include "download/FileWriteBuffer.h"
#include "download/Fraction.h"
#include "download/WriteHasher.h"
#include "web/ResponseHeaders.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>

#include <ctime>
#include <ostream>
#include <stdexcept>
#include <vector>

namespace Korvane::UpdateManager {

namespace {

constexpr const char* kChannel = "download";

// Where the transfer starts. Bytes on disk are trusted only when they are exactly what
// the caller says an earlier attempt wrote; anything else is deleted, and anything but
// a regular file is removed without being followed.
std::int64_t ResumePoint(const boost::filesystem::path& path, std::int64_t downloadedSize) {
    const std::int64_t onDisk = RegularFileOrRemoved(path) ? static_cast<std::int64_t>(FileSize(path)) : 0;
    if (onDisk != downloadedSize) {
        boost::filesystem::remove(SystemPath(path));
        return 0;
    }
    // The tail of an interrupted write may be damaged: fetch the last RESUME_BACKOFF
    // bytes again.
    return downloadedSize <= RESUME_BACKOFF ? 0 : downloadedSize - RESUME_BACKOFF;
}

// The digests the item is checked against.
std::vector<DigestAlgorithm> ChecksumsOf(const DownloadItem& item) {
    std::vector<DigestAlgorithm> algorithms;
    if (!item.expectedChecksum.empty()) {
        algorithms.push_back(DigestAlgorithm::Md5);
    }
    if (!item.expectedSha256.empty()) {
        algorithms.push_back(DigestAlgorithm::Sha256);
    }
    return algorithms;
}

// The file a transfer writes, positioned at the resume point, with the digests of the
// bytes as they reach it, the kept prefix first. Throws std::runtime_error when the
// file cannot be opened.
struct Destination {
    Destination(const DownloadItem& item, const boost::filesystem::path& path, std::int64_t resumePoint)
        : hasher(ChecksumsOf(item), FileWriteBuffer::kDefaultCapacity) {
        if (!file.Open(path)) {
            throw std::runtime_error("cannot open the file for writing");
        }
        file.SetSink(&hasher);
        if (resumePoint > 0) {
            hasher.HashPrefix(path, resumePoint);
        }
        out.seekp(resumePoint);
    }

    // Declared before the file so that it outlives the file's writes.
    WriteHasher hasher;
    FileWriteBuffer file;
    std::ostream out{&file};
};

}  // namespace

class BackgroundDownloader::TransferSink : public BodySink {
public:
    // `restarted`: the request asks again from byte 0 after a part from elsewhere.
    TransferSink(BackgroundDownloader& owner, const DownloadItem& item, std::ostream& out, std::int64_t rangeStart,
                 bool restarted)
        : owner_(owner), item_(item), out_(out), rangeStart_(rangeStart), fromStart_(restarted) {}

    Use Open(const Response& head) override {
        const BodyPlan plan = PlanBody(head, item_, rangeStart_);
        if (plan.step == BodyPlan::Step::Restart) {
            // A part from elsewhere is as useless as the whole resource: start over.
            Log(kChannel, LOG_WARNING, "The server sent ", LogText(head.Header("Content-Range")), " of ",
                LogText(RedactedUrl(item_.url)), " instead of the range from ", rangeStart_,
                "; downloading it from the start");
            restart_ = true;
            return Use{false};
        }
        if (plan.servedWhole) {
            Log(kChannel, LOG_WARNING, "The server sent all of ", LogText(RedactedUrl(item_.url)),
                " instead of the range from ", rangeStart_, "; writing ", QuotedPath(item_.destination),
                " from the start");
        }
        owner_.expectedTotal_ = plan.expectedTotal;
        fromStart_ = fromStart_ || plan.servedWhole;
        if (fromStart_) {
            owner_.currentPosition_ = 0;
            owner_.SetProgress(0.0);
            out_.seekp(0);
        }
        if (plan.step == BodyPlan::Step::Refuse) {
            Log(kChannel, LOG_ERROR, "Download of ", LogText(RedactedUrl(item_.url)), " refused: ", plan.refusal);
            owner_.status_ = DownloadStatus::Error;
            return Use{false};
        }
        return Use{true, plan.limit};
    }

    bool Write(const char* data, std::size_t size) override {
        out_.write(data, static_cast<std::streamsize>(size));
        if (out_.fail()) {
            // The file cannot take more (disk full, I/O error): reading on is pointless.
            owner_.status_ = DownloadStatus::Error;
            return false;
        }
        owner_.currentPosition_ = static_cast<std::int64_t>(out_.tellp());
        owner_.SetProgress(Fraction(owner_.currentPosition_, owner_.expectedTotal_));
        if (!owner_.keepRunning_.load()) {
            owner_.status_ = DownloadStatus::Paused;
            return false;
        }
        return true;
    }

    // The answer was a part from elsewhere: the resource must be asked for again.
    bool MustRestart() const { return restart_; }
    // The file is written from its start instead of from the resume point.
    bool FromStart() const { return fromStart_; }

private:
    BackgroundDownloader& owner_;
    const DownloadItem& item_;
    std::ostream& out_;
    const std::int64_t rangeStart_;
    bool fromStart_;
    bool restart_ = false;
};

void BackgroundDownloader::HttpDownload(const DownloadItem& item) {
    const int index = currentIndex_.load();
    currentPosition_ = 0;
    if (boost::algorithm::istarts_with(item.url, "ftp")) {
        Log(kChannel, LOG_ERROR, "FTP downloads are not supported: ", LogText(RedactedUrl(item.url)));
        status_ = DownloadStatus::Error;
        return;
    }
    const std::string urlText = boost::algorithm::istarts_with(item.url, "http") ? item.url : "http://" + item.url;
    Log(kChannel, LOG_INFO, "HttpDownload Start ", LogText(RedactedUrl(item.url)), " -> ",
        QuotedPath(item.destination),
        " (expected size: ", item.expectedSize, ", checksum: ", LogText(item.expectedChecksum));
    const boost::filesystem::path path(item.destination);
    try {
        Poco::URI uri(urlText);
        if (uri.getScheme().empty()) {
            uri.setScheme("http");
        }
        status_ = DownloadStatus::Downloading;
        const std::int64_t resumePoint = ResumePoint(path, item.downloadedSize);
        SetProgress(Fraction(item.downloadedSize, item.expectedSize));
        currentPosition_ = resumePoint;
        Destination destination(item, path, resumePoint);
        const bool fromStart = Transfer(item, uri.toString(), resumePoint, destination.out);
        // Bytes past the end of what was written are not part of the resource: left
        // over from a longer file, or from before a restart at byte 0.
        const bool bodyEnded = status_ == DownloadStatus::Downloading;
        const std::streamoff end = destination.out.tellp();
        const bool truncated = !(bodyEnded || fromStart) || destination.file.TruncateHere();
        if (!destination.file.Close() || !truncated) {
            Log(kChannel, LOG_ERROR, "Cannot write ", QuotedPath(item.destination), ": ", destination.file.ErrorText());
            status_ = DownloadStatus::Error;
        } else if (bodyEnded) {
            VerifyAndAdvance(item, index, path, destination.hasher.Finish(end));
        }
    } catch (const Poco::Exception& error) {
        Log(kChannel, LOG_ERROR, "Error while downloading ", LogText(RedactedUrl(item.url)), " to ", item.destination,
            " : ", LogText(RedactedUrls(error.displayText())));
        status_ = FailedStatus();
    } catch (const std::exception& error) {
        Log(kChannel, LOG_ERROR, "Error while downloading ", LogText(RedactedUrl(item.url)), " to ", item.destination,
            " : ", LogText(RedactedUrls(error.what())));
        status_ = FailedStatus();
    }
}

bool BackgroundDownloader::Transfer(const DownloadItem& item, const std::string& url, std::int64_t resumePoint,
                                    std::ostream& out) {
    CTiming timing("Download " + item.destination, LOG_NOTICE, true);
    Request request{url, {}, resumePoint, transferLimits_};
    for (bool restarted = false;; restarted = true) {
        TransferSink sink(*this, item, out, request.rangeStart, restarted);
        const Response answer = fetcher_->Fetch(request, sink);
        serverBusyFor_ = UpdateManager::ServerBusyFor(answer.status, answer.Header("Retry-After"), std::time(nullptr));
        if (serverBusyFor_) {
            // Not to be resumed: the server asked to be left alone for a while.
            Log(kChannel, LOG_WARNING, "The server of ", LogText(RedactedUrl(item.url)),
                " is busy: it asks not to be asked again for ", serverBusyFor_->count(), " s");
            status_ = DownloadStatus::Error;
            return sink.FromStart();
        }
        if (!sink.MustRestart()) {
            status_ = StatusAfter(answer);
            return sink.FromStart();
        }
        // A restart asks from byte 0, whose answer cannot ask for another.
        request.rangeStart = 0;
    }
}

DownloadStatus BackgroundDownloader::StatusAfter(const Response& answer) const {
    if (!answer.ok) {
        return answer.state == RequestState::ConnectionFailed ? InterruptedStatus() : FailedStatus();
    }
    switch (answer.state) {
    case RequestState::Complete:
        return status_.load();
    case RequestState::Stopped:
        // The sink refused the body or stopped taking it, and said why in the status.
        return status_.load();
    case RequestState::Failed:
        return answer.bodyOverLimit ? DownloadStatus::Error : FailedStatus();
    case RequestState::Interrupted:
        return InterruptedStatus();
    default:
        return FailedStatus();
    }
}

void BackgroundDownloader::VerifyAndAdvance(const DownloadItem& item, int index, const boost::filesystem::path& path,
                                            const std::map<DigestAlgorithm, std::string>& written) {
    Log(kChannel, LOG_INFO, "Download complete (", QuotedPath(item.destination), ")");
    if (Verify(item, index, path, written) == DownloadStatus::Error) {
        status_ = DownloadStatus::Error;
    } else if (index == -1) {
        status_ = DownloadStatus::Complete;
    } else if (static_cast<std::size_t>(index) + 1 < items_.size()) {
        currentIndex_ = index + 1;
        status_ = DownloadStatus::Downloading;
    } else {
        currentIndex_ = -1;
        status_ = DownloadStatus::Complete;
    }
}

}  // namespace Korvane::UpdateManager
