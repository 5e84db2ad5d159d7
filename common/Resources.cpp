#include "Resources.h"

#include "Log.h"
#include "platform/Process.h"

#include <boost/filesystem/path.hpp>

#include <cctype>
#include <cstdio>

namespace Korvane {

namespace {

constexpr const char* kSeparators = "/\\";

}  // namespace

Resources::Resources() {
    std::string path;
    const bool found = KnownFolderPath(Platform::KnownFolder::ProgramData, path);
    Log("description", LOG_INFO, "[CONF] ProgramData Path : ", path);
    if (!found) {
        Log("description", LOG_ERROR, "[CONF] ProgramData not found - Path : ", path);
    }
    programDataPath_ = TrimTrailingSeparators(path);

    const std::string modulePath = GetDyLibFullPath();
    Log("description", LOG_NOTICE, "[CONF] GetDyLibFullPath filename:", modulePath);
    if (!modulePath.empty()) {
        productName_ = StripExtension(FileName(modulePath));
        if (productName_ == "Vantor Desk 3") {
            productName_ = "Vantor Desk 4";
        }
        Log("description", LOG_NOTICE, "[CONF] productname:", productName_);
    } else {
        Log("description", LOG_NOTICE, "[CONF] DyLibFullPath not found - Path : ", modulePath);
    }
}

std::string Resources::GetResourcesFolder() const {
    std::string folder;
    {
        std::lock_guard<std::mutex> lock(folderMutex_);
        folder = resourcesFolder_;
    }
    if (folder.empty()) {
        Log("description", LOG_ERROR, "Resources Folder not yet defined");
    }
    return folder;
}

void Resources::SetResourcesFolder(const std::string& folder) {
    std::lock_guard<std::mutex> lock(folderMutex_);
    resourcesFolder_ = folder;
}

bool KnownFolderPath(Platform::KnownFolder folder, std::string& path) {
    unsigned long errorCode = 0;
    switch (Platform::GetKnownFolder(folder, path, errorCode)) {
    case Platform::KnownFolderOutcome::Found:
        return true;
    case Platform::KnownFolderOutcome::NotConvertible:
        std::printf("GetLastError after WideCharToMultiByte returned %lu\n", errorCode);
        return false;
    case Platform::KnownFolderOutcome::NotAvailable:
        break;
    }
    return false;
}

std::string GetDyLibFullPath() {
    std::string path = Platform::ModulePath();
    if (path.size() > 2 && path[1] == ':' && (path[2] == '\\' || path[2] == '/')) {
        path[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(path[0])));
    }
    return path;
}

std::string TrimTrailingSeparators(const std::string& path) {
    const std::size_t last = path.find_last_not_of(kSeparators);
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string ParentFolder(const std::string& path) {
    std::string trimmed = TrimTrailingSeparators(path);
    const char separator = static_cast<char>(boost::filesystem::path::preferred_separator);
    for (char& c : trimmed) {
        if (c == '/' || c == '\\') {
            c = separator;
        }
    }
    const std::size_t last = trimmed.find_last_of(separator);
    return last == std::string::npos ? std::string() : trimmed.substr(0, last);
}

std::string FileName(const std::string& path) {
    const std::size_t last = path.find_last_of(kSeparators);
    return last == std::string::npos ? path : path.substr(last + 1);
}

std::string StripExtension(const std::string& name) {
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || name.find_first_of(kSeparators, dot) != std::string::npos) {
        return name;
    }
    return name.substr(0, dot);
}

}  // namespace Korvane
