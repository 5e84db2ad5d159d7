/*
 * Runs a real downloader against an in-process HTTP server and records its log, so that tests can
 * compare requests, files and log lines. The constructor points the log at the sink; a test then
 * describes or serves content, launches the downloader and waits for a final status before it
 * looks at the results. Log lines can arrive from another thread while the test reads them, so the
 * sink guards them with a mutex.
 */
#include "DownloadFixture.h"

#include "Log.h"

#include <Poco/DigestEngine.h>
#include <Poco/MD5Engine.h>

#include <chrono>
#include <random>
#include <thread>

namespace Korvane::Testing {

void RecordingSink::WriteLine(const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.push_back(line);
}

std::vector<std::string> RecordingSink::Lines() const {
    std::lock_guard<std::mutex> lock(mutex_);
    // Returns a copy made under the lock, so callers can walk through it while logging goes on.
    return lines_;
}

DownloadTest::DownloadTest() {
    CLog& log = CLog::Instance();
    log.SetSink(&sink);
    log.SetSilentOutput(true);
    for (const char* channel : {"download", "web", "timing"}) {
        log.SetThreshold(channel, LOG_DEBUG);
    }
}

void DownloadTest::TearDown() {
    // The server goes first: that ends its stalls, so no transfer waits on one.
    server.reset();
    downloader.Stop();
    // Detached only after the downloader has stopped, so its last lines are still recorded and
    // none reaches a sink that is gone.
    CLog::Instance().SetSink(nullptr);
    CLog::Destroy();
}

std::string DownloadTest::Content(std::size_t size) {
    // The size is the seed: equal sizes give equal bytes, so files that must differ need different
    // sizes.
    std::mt19937 random(static_cast<unsigned>(size));
    std::string bytes(size, '\0');
    for (char& c : bytes) {
        c = static_cast<char>(random());
    }
    return bytes;
}

std::string DownloadTest::Md5(const std::string& bytes) {
    Poco::MD5Engine engine;
    engine.update(bytes);
    return Poco::DigestEngine::digestToHex(engine.digest());
}

DownloadTest::DownloadItem DownloadTest::Serve(const std::string& name, const std::string& content) {
    server->RouteContent("/files/" + name, content);
    return ItemFor(name, content);
}

DownloadTest::DownloadItem DownloadTest::ItemFor(const std::string& name, const std::string& content) const {
    return DownloadItem{server->Url("/files/" + name), folder.File(name), Md5(content),
                        static_cast<std::int64_t>(content.size()), 0};
}

DownloadTest::DownloadStatus DownloadTest::WaitForEnd() {
    // The wait's outcome is not checked. After 60 seconds the downloader is stopped anyway, and
    // the caller judges the status it is left with.
    WaitUntil(
        [this] {
            const DownloadStatus status = downloader.GetStatus();
            return status != DownloadStatus::Starting && status != DownloadStatus::Downloading;
        },
        std::chrono::seconds(60));
    downloader.Stop();
    return downloader.GetStatus();
}

std::vector<ReceivedRequest> DownloadTest::RequestsFor(const std::string& name) const {
    std::vector<ReceivedRequest> found;
    for (const ReceivedRequest& request : server->Requests()) {
        if (request.target == "/files/" + name) {
            found.push_back(request);
        }
    }
    return found;
}

bool DownloadTest::Logged(const std::string& text) const {
    for (const std::string& line : sink.Lines()) {
        if (line.find(text) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::string DownloadTest::LogText() const {
    std::string text;
    for (const std::string& line : sink.Lines()) {
        text += line;
    }
    return text;
}

}  // namespace Korvane::Testing
