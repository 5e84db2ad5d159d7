/*
 * Creates a uniquely named folder with Boost.Filesystem and removes it on destruction, beside
 * binary whole-file reads and writes.
 */
#include "TempFolder.h"

#include <fstream>
#include <iterator>

namespace Korvane::Testing {

// Each % becomes a random hex digit, twelve in all.
TempFolder::TempFolder()
    : path_(boost::filesystem::temp_directory_path() / boost::filesystem::unique_path("updater-test-%%%%-%%%%-%%%%")) {
    boost::filesystem::create_directories(path_);
}

TempFolder::~TempFolder() {
    // Takes the error of a failed removal, so that the destructor does not throw.
    boost::system::error_code ignored;
    boost::filesystem::remove_all(path_, ignored);
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
}

// Reads byte by byte to the end; a file that does not open gives "".
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

std::string ArgvRecorderPath() { return ARGV_RECORDER_PATH; }

}  // namespace Korvane::Testing
