#pragma once

#include "FileChecks.h"
#include "Log.h"
#include "TempFolder.h"
#include "WaitUntil.h"
#include "install/CopyableAtomic.h"
#include "model/ProductStatus.h"

#include <gtest/gtest.h>

#include <mutex>
#include <ostream>
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// Failed expectations show statuses by name.
inline void PrintTo(ProductStatus status, std::ostream* out) {
    *out << static_cast<int>(status) << " \"" << StatusName(status) << "\"";
}

template <typename T>
void PrintTo(const CopyableAtomic<T>& value, std::ostream* out) {
    ::testing::internal::UniversalPrint(value.load(), out);
}

}  // namespace Korvane::UpdateManager

namespace Korvane::Testing {

// Collects what the logger writes on every channel, from any thread, while it lives;
// "install" and "update_manager" log from level debug on.
class LogCapture : public ILogSink {
public:
    LogCapture();
    ~LogCapture() override;

    void WriteLine(const std::string& line) override;

    // The messages logged on `channel` at `level`, oldest first.
    std::vector<std::string> Messages(const std::string& channel, int level);

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// The digests of the file at `path` as the download's verification recorded them; none
// when there is no such file.
UpdateManager::Digests VerifiedDigests(const std::string& path);

// One entry of a test archive; a name ending in "/" is a folder.
struct ArchiveEntry {
    std::string name;
    std::string content;
};

// Writes a ZIP archive made by POCO's Compress. Names may hold ".." or start with "/":
// Compress refuses to write those, so a placeholder of the same length is written and
// replaced in the finished bytes.
void WriteArchive(const std::string& path, const std::vector<ArchiveEntry>& entries);

// Spoils the compression method in the archive's first entry header, which makes POCO
// reject the archive as a whole.
void DamageArchive(const std::string& path);

// Flips a byte in the middle of the stored data of entry `name`, leaving every header
// intact.
void DamageEntryData(const std::string& path, const std::string& name);

// Copies of the recording helper program in a temporary folder, with its record files
// and environment set up (and cleared again when the fixture goes).
class RecorderFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Copies the helper into the folder as `name`; returns its path.
    std::string InstallProgram(const std::string& name);
    // The helper's arguments of its last run, one per line; "" when it did not run.
    std::string Recorded() const { return ReadFile(record); }
    bool Ran() const;

    TempFolder folder;
    std::string record = folder.File("argv.txt");
    std::string workdir = folder.File("workdir.txt");
};

}  // namespace Korvane::Testing
