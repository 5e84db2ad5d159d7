// The transfer of one file: resume point, request, writing in place, how it ended.
#include "download/BackgroundDownloader.h"

#include "Log.h"
#include "QuotedPath.h"
#include "Timing.h"
#include "download/FileChecks.h"
#include "download/FileWriteBuffer.h"
#include "download/Fraction.h"
#include "download/WriteHasher.h"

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
// the caller says an earlier attempt wrote; anything else is deleted.
std::int64_t ResumePoint(const boost::filesystem::path& path, std::int64_t downloadedSize) {
    const std::int64_t onDisk =
        boost::filesystem::exists(path) ? static_cast<std::int64_t>(boost::filesystem::file_size(path)) : 0;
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
    return algorithms;
}

}  // namespace

void BackgroundDownloader::HttpDownload(const DownloadItem& item) {
    const int index = currentIndex_.load();
    currentPosition_ = 0;
    if (boost::algorithm::istarts_with(item.url, "ftp")) {
        Log(kChannel, LOG_ERROR, "FTP downloads are not supported: ", item.url);
        status_ = DownloadStatus::Error;
        return;
    }
    const std::string urlText = boost::algorithm::istarts_with(item.url, "http") ? item.url : "http://" + item.url;
    Log(kChannel, LOG_INFO, "HttpDownload Start ", item.url, " -> ", QuotedPath(item.destination),
        " (expected size: ", item.expectedSize, ", checksum: ", item.expectedChecksum);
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
            client_.setRangeStart(resumePoint);
            client_.Request(uri.toString(), WebClient::Headers());
            expectedTotal_ = client_.rangeStart() + client_.contentLength();
            if (client_.ok()) {
                (index == -1 ? extension_ : extensions_.at(index)) = client_.fileExtension();
                if (ServedWhole(client_)) {
                    // Splicing the whole resource behind the resume point would make a
                    // file of the right announced size with the wrong content.
                    Log(kChannel, LOG_WARNING, "The server sent all of ", item.url, " instead of the range from ",
                        resumePoint, "; writing ", QuotedPath(item.destination), " from the start");
                    fromStart = true;
                    expectedTotal_ = client_.contentLength();
                    currentPosition_ = 0;
                    SetProgress(0.0);
                    out.seekp(0);
                }
                ReadBody(out);
            } else {
                status_ = client_.state() == RequestState::ConnectionFailed ? InterruptedStatus() : FailedStatus();
            }
        }
        const std::streamoff end = out.tellp();
        if (!file.Close()) {
            throw std::runtime_error("cannot write the file");
        }
        // Bytes past the end of what was written are not part of the resource: left
        // over from a longer file, or from before a restart at byte 0.
        const bool bodyEnded = status_ == DownloadStatus::Downloading;
        if ((bodyEnded || fromStart) && end >= 0 && FileSize(path) > static_cast<std::uint64_t>(end)) {
            boost::filesystem::resize_file(path, static_cast<std::uintmax_t>(end));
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
        Log(kChannel, LOG_ERROR, "Error while downloading ", item.url, " to ", item.destination, " : ",
            error.displayText());
        status_ = FailedStatus();
    } catch (const std::exception& error) {
        Log(kChannel, LOG_ERROR, "Error while downloading ", item.url, " to ", item.destination, " : ",
            error.what());
        status_ = FailedStatus();
    }
}

void BackgroundDownloader::ReadBody(std::ostream& out) {
    while (client_.HasMoreData()) {
        if (client_.ReadChunk(out) == 0) {
            status_ = InterruptedStatus();
            break;
        }
        currentPosition_ = client_.outputPosition();
        SetProgress(Fraction(currentPosition_, expectedTotal_));
        if (!keepRunning_.load()) {
            status_ = DownloadStatus::Paused;
            break;
        }
    }
    if (status_ != DownloadStatus::Downloading) {
        return;
    }
    switch (client_.state()) {
    case RequestState::Complete:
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
