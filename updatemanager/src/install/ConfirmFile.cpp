#include "install/ConfirmFile.h"

#include "BoundedJson.h"
#include "JsonFile.h"
#include "Log.h"
#include "download/FileChecks.h"

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/ptree.hpp>

#include <fstream>
#include <iterator>

namespace Korvane::UpdateManager {

namespace {

const char* const kChannel = "update_manager";

}  // namespace

boost::filesystem::path ConfirmPathOf(const boost::filesystem::path& filePath) {
    boost::filesystem::path confirm = filePath;
    confirm += ".confirm";
    return confirm;
}

bool WriteConfirmFile(const std::string& checksum, const std::string& extension, const std::string& filePath) {
    boost::property_tree::ptree confirm;
    confirm.put("size", FileSize(filePath));
    confirm.put("checksum", checksum.empty() ? FileMd5(filePath) : checksum);
    confirm.put("extension", extension.empty() ? boost::filesystem::path(filePath).extension().string() : extension);
    const std::string confirmPath = ConfirmPathOf(filePath).string();
    try {
        WriteJsonFile(confirmPath, confirm);
        return true;
    } catch (const std::exception& e) {  // "cannot open file", "write error"
        Log(kChannel, LOG_ERROR, "Failed to write confirm file ", confirmPath, "(", e.what(), ")");
    }
    // A partly written or earlier confirm file must not vouch for this download.
    boost::system::error_code ignored;
    if (!boost::filesystem::is_directory(confirmPath, ignored)) {
        boost::filesystem::remove(confirmPath, ignored);
    }
    return false;
}

bool CheckConfirmFile(const std::string& filePath, const std::string& confirmPath) {
    const std::uint64_t size = FileSize(filePath);
    std::uint64_t recorded = 0;
    std::ifstream confirm(confirmPath);
    if (!confirm) {
        Log(kChannel, LOG_ERROR, "Error reading confirm file ", confirmPath);
    } else {
        try {
            boost::property_tree::ptree tree;
            ReadJsonText(std::string(std::istreambuf_iterator<char>(confirm), std::istreambuf_iterator<char>()), tree);
            recorded = tree.get<std::uint64_t>("size", 0);
        } catch (const std::exception& e) {  // parser errors, and read errors of the stream
            Log(kChannel, LOG_ERROR, "Error reading confirm file ", confirmPath, "(", e.what(), ")");
        }
    }
    confirm.close();
    if (size != 0 && size == recorded) {
        return true;
    }
    boost::system::error_code error;
    boost::filesystem::remove(confirmPath, error);
    if (error) {
        Log(kChannel, LOG_ERROR, "Failed to remove ", confirmPath, "(", error.message(), ")");
    }
    return false;
}

std::string EffectiveExtension(const boost::filesystem::path& filePath) {
    const std::string own = filePath.extension().string();
    try {
        boost::property_tree::ptree confirm;
        ReadJsonFile(ConfirmPathOf(filePath).string(), confirm);
        const std::string recorded = confirm.get<std::string>("extension", "");
        if (!recorded.empty()) {
            return recorded;
        }
    } catch (const std::exception&) {
        // No readable confirm file: the file's own extension decides.
    }
    return own;
}

}  // namespace Korvane::UpdateManager
