#pragma once

#include <boost/filesystem.hpp>

#include <string>

namespace Korvane::Testing {

// A fresh folder below the system's temporary folder, removed with everything in it
// when the object goes.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    const boost::filesystem::path& Path() const { return path_; }
    // Path of `name` inside the folder, as text.
    std::string File(const std::string& name) const { return (path_ / name).string(); }

private:
    boost::filesystem::path path_;
};

// Writes `content` to `path`, replacing the file.
void WriteFile(const std::string& path, const std::string& content);
// The whole content of a file; "" when it cannot be read.
std::string ReadFile(const std::string& path);

// Path of the argument-recording helper program built with the tests (environment:
// ARGV_RECORD_FILE, ARGV_WORKDIR_FILE, ARGV_WAIT_FILE, ARGV_EXIT_CODE; see
// ArgvRecorder.cpp).
std::string ArgvRecorderPath();

}  // namespace Korvane::Testing
