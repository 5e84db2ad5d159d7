#include "platform/SystemPrograms.h"

#include <mutex>

namespace Korvane::Platform {

// The system's own answer, in the file of each system.
std::string SystemPackageInstallerProgram();

namespace {

std::mutex setMutex;
std::string setProgram;

}  // namespace

std::string PackageInstallerProgram() {
    {
        std::lock_guard<std::mutex> lock(setMutex);
        if (!setProgram.empty()) {
            return setProgram;
        }
    }
    return SystemPackageInstallerProgram();
}

void SetPackageInstallerProgram(const std::string& path) {
    std::lock_guard<std::mutex> lock(setMutex);
    setProgram = path;
}

}  // namespace Korvane::Platform
