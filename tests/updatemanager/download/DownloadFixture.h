#pragma once

#include "Log.h"
#include "TempFolder.h"
#include "TestHttpServer.h"
#include "WaitUntil.h"
#include "download/BackgroundDownloader.h"

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace Korvane::Testing {

// Keeps every log line written while it is installed.
class RecordingSink : public ILogSink {
public:
    void WriteLine(const std::string& line) override;
    std::vector<std::string> Lines() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

// A downloader, a temporary download folder and the in-process HTTP server, with the
// "download", "web" and "timing" channels logged at every level into a sink.
class DownloadTest : public ::testing::Test {
protected:
    using BackgroundDownloader = UpdateManager::BackgroundDownloader;
    using DownloadItem = UpdateManager::DownloadItem;
    using DownloadStatus = UpdateManager::DownloadStatus;

    DownloadTest();
    void TearDown() override;

    // `size` pseudo-random bytes: a piece written at the wrong offset changes the file.
    static std::string Content(std::size_t size);
    // Reference MD5 (lowercase hexadecimal) of `bytes`.
    static std::string Md5(const std::string& bytes);

    // Serves `content` at /files/<name> with range support; the item asks for it,
    // into <folder>/<name>, with its size and MD5.
    DownloadItem Serve(const std::string& name, const std::string& content);
    // The item for /files/<name> without serving anything there.
    DownloadItem ItemFor(const std::string& name, const std::string& content) const;

    // Waits until the downloader's status is final (neither Starting nor Downloading),
    // then joins its task; the final status.
    DownloadStatus WaitForEnd();
    // Requests the server received for /files/<name>.
    std::vector<ReceivedRequest> RequestsFor(const std::string& name) const;
    // Whether a log line contains `text`.
    bool Logged(const std::string& text) const;
    std::string LogText() const;

    RecordingSink sink;
    TempFolder folder;
    BackgroundDownloader downloader;
    std::unique_ptr<TestHttpServer> server = std::make_unique<TestHttpServer>();
};

}  // namespace Korvane::Testing
