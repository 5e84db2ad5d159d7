/*
 * Draws random folder names below the temporary folder until one can be newly created, and deletes
 * that folder on destruction.
 */
#include "ScratchFolder.h"

#include <random>

namespace Korvane::Testing {

namespace {

std::filesystem::path UnusedFolder() {
    std::random_device seed;
    std::mt19937_64 random(seed());
    const std::filesystem::path base = std::filesystem::temp_directory_path();
    while (true) {
        const std::filesystem::path candidate = base / ("updater-test-" + std::to_string(random()));
        // True only if the folder was created by this call, so a name already taken leads to
        // another draw.
        if (std::filesystem::create_directories(candidate)) {
            return candidate;
        }
    }
}

}  // namespace

ScratchFolder::ScratchFolder() : path_(UnusedFolder()) {}

ScratchFolder::~ScratchFolder() {
    // With an error code, a failed removal does not throw out of the destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

}  // namespace Korvane::Testing
