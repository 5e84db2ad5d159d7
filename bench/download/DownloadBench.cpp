// Drives BackgroundDownloader (HttpDownload + Verify), FileMd5 or FileSha256 once, for
// the run scripts (bench/download, bench/md5) to time against curl, md5sum and sha256sum.
//
//   download_bench download URL DEST SIZE [MD5]   one download; exit 0 when DEST ends
//                                                 with SIZE bytes (and, with MD5, Complete)
//   download_bench resume URL DEST SIZE MD5 FRACTION  stops the download at FRACTION, then
//                                                 launches it again; prints the bytes on
//                                                 disk at the stop
//   download_bench md5 FILE                       prints FileMd5 of FILE and the seconds
//                                                 it took, as "<digest> <seconds>"
//   download_bench sha256 FILE                    the same with FileSha256
#include "FileChecks.h"
#include "Sha256.h"
#include "download/BackgroundDownloader.h"
#include "web/SSLContextInitializer.h"

#include <boost/algorithm/string/predicate.hpp>

#include <chrono>
#include <cstdlib>
#include <iomanip>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

namespace {

using Korvane::UpdateManager::BackgroundDownloader;
using Korvane::UpdateManager::DownloadItem;
using Korvane::UpdateManager::DownloadStatus;

const char* StatusName(DownloadStatus status) {
    static const char* const names[] = {"Starting", "Downloading", "Interrupted", "Paused", "Complete", "Error"};
    return names[static_cast<int>(status)];
}

DownloadStatus WaitForEnd(BackgroundDownloader& downloader) {
    while (downloader.GetStatus() == DownloadStatus::Starting ||
           downloader.GetStatus() == DownloadStatus::Downloading) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    downloader.Stop();
    return downloader.GetStatus();
}

std::int64_t FileBytes(const std::string& path) {
    return static_cast<std::int64_t>(Korvane::UpdateManager::FileSize(path));
}

int Download(const DownloadItem& item) {
    BackgroundDownloader downloader;
    downloader.Launch(item, true);
    const DownloadStatus status = WaitForEnd(downloader);
    const std::int64_t size = FileBytes(item.destination);
    std::cout << StatusName(status) << ' ' << size << '\n';
    const bool complete = item.expectedChecksum.empty() || status == DownloadStatus::Complete;
    return complete && size == item.expectedSize ? 0 : 1;
}

int Resume(const DownloadItem& item, double fraction) {
    BackgroundDownloader downloader;
    downloader.Launch(item, true);
    while (downloader.GetProgress() < fraction && downloader.GetStatus() <= DownloadStatus::Downloading) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    downloader.Stop();
    const std::int64_t partial = FileBytes(item.destination);
    std::cout << StatusName(downloader.GetStatus()) << ' ' << partial << '\n';
    downloader.Launch(item, true);
    const DownloadStatus status = WaitForEnd(downloader);
    std::cout << StatusName(status) << ' ' << FileBytes(item.destination) << '\n';
    return status == DownloadStatus::Complete ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if ((mode == "md5" || mode == "sha256") && argc == 3) {
        const auto start = std::chrono::steady_clock::now();
        const std::string digest = mode == "md5" ? Korvane::UpdateManager::FileMd5(argv[2])
                                                 : Korvane::UpdateManager::FileSha256(argv[2]);
        const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
        if (digest.empty()) {
            std::cerr << "cannot read " << argv[2] << '\n';
            return 1;
        }
        std::cout << digest << ' ' << std::fixed << std::setprecision(3) << seconds.count() << '\n';
        return 0;
    }
    if ((mode == "download" && (argc == 5 || argc == 6)) || (mode == "resume" && argc == 7)) {
        // The TLS set-up costs start-up time that only https needs.
        std::unique_ptr<Poco::Korvane::SSLContextInitializer> tls;
        if (boost::algorithm::istarts_with(argv[2], "https://")) {
            tls = std::make_unique<Poco::Korvane::SSLContextInitializer>();
        }
        DownloadItem item{argv[2], argv[3], "", std::atoll(argv[4]), 0};
        if (mode == "resume") {
            item.expectedChecksum = argv[5];
            return Resume(item, std::atof(argv[6]));
        }
        if (argc == 6) {
            item.expectedChecksum = argv[5];
        }
        return Download(item);
    }
    std::cerr << "usage: download_bench download URL DEST SIZE [MD5]\n"
                 "       download_bench resume URL DEST SIZE MD5 FRACTION\n"
                 "       download_bench md5 FILE\n"
                 "       download_bench sha256 FILE\n";
    return 2;
}
