#include "install/Installer.h"

#include "FileReadBuffer.h"
#include "Log.h"
#include "Utf8Paths.h"
#include "install/ZipExtraction.h"

#include <boost/filesystem/operations.hpp>

#include <istream>

namespace Korvane::UpdateManager {

namespace {

const char* const kChannel = "install";

namespace fs = boost::filesystem;

// The folder an archive unpacks to, as an absolute path without a trailing separator.
fs::path DestinationFolder(const std::string& extractionFolder, const fs::path& archivePath) {
    fs::path folder = fs::absolute(extractionFolder.empty() ? archivePath.parent_path() : fs::path(extractionFolder))
                          .lexically_normal();
    while (folder.filename_is_dot() && folder.has_parent_path()) {
        folder = folder.parent_path();
    }
    return folder;
}

// A new, empty folder beside `folder` (so on the same file system), named after it.
fs::path FreshSibling(const fs::path& folder) {
    fs::create_directories(SystemPath(folder.parent_path()));
    for (;;) {
        const fs::path candidate =
            folder.parent_path() / fs::unique_path("." + folder.filename().string() + ".unpacking-%%%%%%%%");
        if (fs::create_directory(SystemPath(candidate))) {
            return candidate;
        }
    }
}

// Moves everything in `from` into `to`: folders that exist on both sides are merged,
// anything else in `to` with the same name is replaced.
void MoveInto(const fs::path& from, const fs::path& to) {
    fs::create_directories(SystemPath(to));
    for (fs::directory_iterator it(SystemPath(from)), end; it != end; ++it) {
        const fs::path target = to / it->path().filename();
        const fs::path systemTarget = SystemPath(target);
        const fs::file_status existing = fs::symlink_status(systemTarget);
        if (fs::is_directory(existing) && fs::is_directory(it->symlink_status())) {
            MoveInto(from / it->path().filename(), target);
            continue;
        }
        if (fs::exists(existing)) {
            fs::remove_all(systemTarget);
        }
        fs::rename(SystemPath(it->path()), systemTarget);
    }
}

}  // namespace

bool Installer::ExtractArchive(const boost::filesystem::path& archivePath) {
    Platform::NoFollowFile archive;
    if (!archive.Open(archivePath.string(), Platform::FileAccess::Read)) {
        Log(kChannel, LOG_ERROR, "Could not open archive ", archivePath.string());
        return false;
    }
    return ExtractArchive(archive);
}

bool Installer::ExtractArchive(Platform::NoFollowFile& held) {
    const fs::path archivePath(held.Path());
    FileReadBuffer buffer(held);
    std::istream archive(&buffer);
    fs::path staging;
    bool unpacked = false;
    try {
        const fs::path destination = DestinationFolder(extraction_folder, archivePath);
        // Unpacked beside the destination first, which changes only once every entry is in.
        staging = FreshSibling(destination);
        unpacked = UnpackZip(archive, staging, archivePath.string());
        if (unpacked) {
            MoveInto(staging, destination);
        }
    } catch (const fs::filesystem_error& error) {
        Log(kChannel, LOG_ERROR, "Failed to extract ", archivePath.string(), ": ", error.what());
        unpacked = false;
    }
    if (!staging.empty()) {
        boost::system::error_code ignored;
        fs::remove_all(SystemPath(staging), ignored);
    }
    return unpacked;
}

}  // namespace Korvane::UpdateManager
