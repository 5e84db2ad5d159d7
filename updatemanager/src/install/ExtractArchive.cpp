#include "install/Installer.h"

#include "Log.h"
#include "download/FileReadBuffer.h"

#include <Poco/Delegate.h>
#include <Poco/Exception.h>
#include <Poco/Path.h>
#include <Poco/Zip/Decompress.h>

#include <istream>
#include <utility>

namespace Korvane::UpdateManager {

namespace {

const char* const kChannel = "install";

// Logs every entry that the decompressor refuses or fails to write: names that would
// leave the destination ("..", absolute paths), damaged data.
class EntryErrorLog {
public:
    explicit EntryErrorLog(std::string archive) : archive_(std::move(archive)) {}

    void OnError(const void*, std::pair<const Poco::Zip::ZipLocalFileHeader, const std::string>& error) {
        Log(kChannel, LOG_ERROR, "Skipped entry ", error.first.getFileName(), " of ", archive_, ": ", error.second);
    }

private:
    std::string archive_;
};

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
    const boost::filesystem::path archivePath(held.Path());
    const boost::filesystem::path destination =
        extraction_folder.empty() ? archivePath.parent_path() : boost::filesystem::path(extraction_folder);
    FileReadBuffer buffer(held);
    std::istream archive(&buffer);
    EntryErrorLog errorLog(archivePath.string());
    try {
        Poco::Zip::Decompress decompress(archive, Poco::Path::forDirectory(destination.string()), false, false);
        decompress.EError += Poco::delegate(&errorLog, &EntryErrorLog::OnError);
        decompress.decompressAllFiles();
    } catch (const Poco::Exception& e) {
        // The archive as a whole is unreadable (damaged directory, refused folder entry).
        Log(kChannel, LOG_ERROR, "Failed to extract ", archivePath.string(), ": ", e.displayText());
        return false;
    } catch (const std::exception& e) {
        Log(kChannel, LOG_ERROR, "Failed to extract ", archivePath.string(), ": ", e.what());
        return false;
    }
    return true;
}

}  // namespace Korvane::UpdateManager
