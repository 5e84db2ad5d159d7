// The transfer of one file: resume point, request, writing in place, how it ended.
#include "download/BackgroundDownloader.h"

#include "FileChecks.h"
#include "Log.h"
#include "LogText.h"
#include "QuotedPath.h"
#include "RedactedUrl.h"
#include "Timing.h"
#include "download/AnswerChecks.h"
#include "download/FileWriteBuffer.h"
#include "download/Fraction.h"
#include "download/WriteHasher.h"
#include "web/WebClient.h"

#include <Poco/Exception.h>
#include <Poco/URI.h>
#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>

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
        boost::filesystem::remove(path);
        return 0;
    }
    // The tail of an interrupted write may be damaged: fetch the last RESUME_BACKOFF
    // bytes again.
    return downloadedSize <= RESUME_BACKOFF ? 0 : downloadedSize - RESUME_BACKOFF;
}

// Whether a response to a range request carries the whole resource instead of the
// part asked for: a server that ignores Range answers 200 rather than 206.
bool ServedWhole(const WebClient& client) {
    return client.rangeStart() > 0 && client.status() == 200;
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

}  // namespace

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

        // The checksums are computed over the bytes as they reach the file, the kept
        // prefix first; declared before the file so that it outlives the file's writes.
        WriteHasher hasher(ChecksumsOf(item), FileWriteBuffer::kDefaultCapacity);
        FileWriteBuffer file;
        if (!file.Open(path)) {
            throw std::runtime_error("cannot open the file for writing");
        }
        file.SetSink(&hasher);
        if (resumePoint > 0) {
            hasher.HashPrefix(path, resumePoint);
        }
        std::ostream out(&file);
        out.seekp(resumePoint);
        bool fromStart = false;  // the server ignored the range and sent everything
        {
            CTiming timing("Download " + item.destination, LOG_NOTICE, true);
            client_->setRangeStart(resumePoint);
            client_->SetBodyLimit(-1);
            client_->Request(uri.toString(), WebClient::Headers());
            if (client_->ok() && client_->status() == 206 && resumePoint > 0 && !PartStartsAt(*client_, resumePoint)) {
                // A part from elsewhere is as useless as the whole resource: start over.
                Log(kChannel, LOG_WARNING, "The server sent ",
                    LogText(client_->response().get("Content-Range", "")), " of ", LogText(RedactedUrl(item.url)),
                    " instead of the range from ", resumePoint, "; downloading it from the start");
                client_->setRangeStart(0);
                client_->Request(uri.toString(), WebClient::Headers());
                fromStart = true;
            }
            expectedTotal_ = client_->rangeStart() + client_->contentLength();
            if (client_->ok()) {
                if (ServedWhole(*client_)) {
                    // Splicing the whole resource behind the resume point would make a
                    // file of the right announced size with the wrong content.
                    Log(kChannel, LOG_WARNING, "The server sent all of ", LogText(RedactedUrl(item.url)),
                        " instead of the range from ", resumePoint, "; writing ", QuotedPath(item.destination),
                        " from the start");
                    fromStart = true;
                    expectedTotal_ = client_->contentLength();
                }
                if (fromStart) {
                    currentPosition_ = 0;
                    SetProgress(0.0);
                    out.seekp(0);
                }
                const std::int64_t start = ServedWhole(*client_) ? 0 : client_->rangeStart();
                const std::string refusal = AnswerRefusal(*client_, item, start);
                if (!refusal.empty()) {
                    Log(kChannel, LOG_ERROR, "Download of ", LogText(RedactedUrl(item.url)), " refused: ", refusal);
                    status_ = DownloadStatus::Error;
                } else {
                    if (client_->contentLength() < 0) {
                        // Read no further than the expected size; the checksum decides.
                        client_->SetBodyLimit(item.expectedSize - start);
                        expectedTotal_ = item.expectedSize;
                    }
                    ReadBody(out);
                }
            } else {
                status_ = client_->state() == RequestState::ConnectionFailed ? InterruptedStatus() : FailedStatus();
            }
        }
        // Bytes past the end of what was written are not part of the resource: left
        // over from a longer file, or from before a restart at byte 0.
        const bool bodyEnded = status_ == DownloadStatus::Downloading;
        const std::streamoff end = out.tellp();
        const bool truncated = !(bodyEnded || fromStart) || file.TruncateHere();
        if (!file.Close() || !truncated) {
            Log(kChannel, LOG_ERROR, "Cannot write ", QuotedPath(item.destination), ": ", file.ErrorText());
            status_ = DownloadStatus::Error;
            return;
        }
        if (!bodyEnded) {
            return;
        }

        Log(kChannel, LOG_INFO, "Download complete (", QuotedPath(item.destination), ")");
        if (Verify(item, index, path, hasher.Finish(end)) == DownloadStatus::Error) {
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

void BackgroundDownloader::ReadBody(std::ostream& out) {
    while (client_->HasMoreData()) {
        if (client_->ReadChunk(out) == 0) {
            // A body without announced length shows its end only to a read that finds
            // nothing; the client's state then says how it ended.
            if (client_->HasMoreData()) {
                status_ = InterruptedStatus();
            }
            break;
        }
        if (client_->outputPosition() < 0) {
            // The file cannot take more (disk full, I/O error): reading on is pointless.
            status_ = DownloadStatus::Error;
            break;
        }
        currentPosition_ = client_->outputPosition();
        SetProgress(Fraction(currentPosition_, expectedTotal_));
        if (!keepRunning_.load()) {
            status_ = DownloadStatus::Paused;
            break;
        }
    }
    if (status_ != DownloadStatus::Downloading) {
        return;
    }
    switch (client_->state()) {
    case RequestState::Complete:
        break;
    case RequestState::Failed:
        status_ = client_->bodyOverLimit() ? DownloadStatus::Error : FailedStatus();
        break;
    case RequestState::Interrupted:
        status_ = InterruptedStatus();
        break;
    default:
        status_ = FailedStatus();
        break;
    }
}

}  // namespace Korvane::UpdateManager
