#include "DurableFile.h"

#include "Utf8Paths.h"
#include "platform/NoFollowFile.h"

#include <boost/filesystem.hpp>

#include <exception>

namespace Korvane {

namespace fs = boost::filesystem;

std::string ReplaceFileDurably(const std::string& target, const std::string& text) {
    const fs::path path(target);
    const std::string folder = path.parent_path().string();
    fs::path temporary;
    std::string failure;
    try {
        fs::create_directories(SystemPath(folder));
        temporary = path.parent_path() / fs::unique_path(path.filename().string() + ".%%%%%%%%.tmp");
        // Written, made durable, renamed over the old file, and the rename made durable:
        // after a crash the file is the old state or the new one, never an empty file.
        Platform::NoFollowFile file;
        if (!file.Open(temporary.string(), Platform::FileAccess::CreateNew)) {
            failure = "cannot create " + temporary.string();
        } else if (!file.Write(text.data(), text.size()) || !file.Sync() || !file.Close()) {
            failure = "write error";
        } else {
            fs::rename(SystemPath(temporary), SystemPath(path));
            temporary.clear();
            if (!Platform::SyncFolder(folder)) {
                failure = "cannot flush the folder " + folder;
            }
        }
    } catch (const std::exception& error) {
        failure = error.what();
    }
    if (!temporary.empty()) {
        boost::system::error_code ignored;
        fs::remove(SystemPath(temporary), ignored);
    }
    return failure;
}

}  // namespace Korvane
