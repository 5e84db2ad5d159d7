#pragma once

#include "Environment.h"
#include "Files.h"
#include "ScratchFolder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace Korvane::Testing {

// A scratch folder to copy the argument-recording helper into, under the names a test
// chooses, with the helper's record file and exit code under the test's control.
class ProcessTest : public ::testing::Test {
protected:
    // Copies the helper to `name` in the folder; its path.
    std::string Install(const std::string& name) {
        const std::string path = folder.File(name);
        std::filesystem::copy_file(ArgvRecorderPath(), path);
        return path;
    }
    std::string Recorded() const { return ReadFile(record); }

    ScratchFolder folder;
    std::string record = folder.File("record.txt");
    ScopedVariable recordFile{"ARGV_RECORD_FILE", record};
    ScopedVariable exitCode{"ARGV_EXIT_CODE", std::nullopt};
};

}  // namespace Korvane::Testing
