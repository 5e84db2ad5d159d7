#include "install/ConfirmFile.h"

#include "BoundedJson.h"
#include "DurableFile.h"
#include "FileChecks.h"
#include "Log.h"
#include "Utf8Paths.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <optional>
#include <sstream>

namespace Korvane::UpdateManager {

namespace {

const char* const kChannel = "update_manager";

// A confirm file holds four short members; anything larger was not written here.
constexpr std::size_t kConfirmFileLimit = 4096;

// The members of a confirm file, read without following a link; nothing when it
// cannot be opened or read, is too large, or is no JSON object (logged when `log`).
std::optional<boost::property_tree::ptree> ReadConfirmFile(const std::string& confirmPath, bool log) {
    Platform::NoFollowFile file;
    if (!file.Open(confirmPath, Platform::FileAccess::Read)) {
        if (log) {
            Log(kChannel, LOG_ERROR, "Error reading confirm file ", confirmPath);
        }
        return std::nullopt;
    }
    std::string text(kConfirmFileLimit + 1, '\0');
    std::size_t length = 0;
    for (std::int64_t count = 1; count > 0 && length < text.size(); length += static_cast<std::size_t>(count)) {
        count = file.Read(&text[length], text.size() - length);
        if (count < 0) {
            if (log) {
                Log(kChannel, LOG_ERROR, "Error reading confirm file ", confirmPath, "(read error)");
            }
            return std::nullopt;
        }
    }
    if (length > kConfirmFileLimit) {
        if (log) {
            Log(kChannel, LOG_ERROR, "Error reading confirm file ", confirmPath, "(larger than ", kConfirmFileLimit,
                " bytes)");
        }
        return std::nullopt;
    }
    try {
        boost::property_tree::ptree tree;
        ReadJsonText(text.substr(0, length), tree);
        return tree;
    } catch (const std::exception& e) {
        if (log) {
            Log(kChannel, LOG_ERROR, "Error reading confirm file ", confirmPath, "(", e.what(), ")");
        }
    }
    return std::nullopt;
}

// Removes whatever is at `path` (a link itself, never its target); false with
// `error` set when that fails.
bool RemoveEntry(const boost::filesystem::path& path, boost::system::error_code& error) {
    boost::filesystem::remove_all(SystemPath(path), error);
    return !error;
}

}  // namespace

boost::filesystem::path ConfirmPathOf(const boost::filesystem::path& filePath) {
    boost::filesystem::path confirm = filePath;
    confirm += ".confirm";
    return confirm;
}

bool WriteConfirmFile(const std::string& checksum, const std::string& extension, const std::string& filePath,
                      const std::string& sha256) {
    const std::optional<Platform::FileFacts> facts = Platform::RegularFileFacts(filePath);
    boost::property_tree::ptree confirm;
    confirm.put("size", facts ? facts->size : 0);
    confirm.put("checksum", checksum.empty() ? FileMd5(filePath) : checksum);
    confirm.put("extension", extension.empty() ? boost::filesystem::path(filePath).extension().string() : extension);
    confirm.put("modified", facts ? facts->modified : 0);
    if (!sha256.empty()) {
        confirm.put("sha256", sha256);
    }
    const std::string confirmPath = ConfirmPathOf(filePath).string();
    std::ostringstream text;
    boost::property_tree::write_json(text, confirm);
    // Written afresh: whatever was at the path (a link or a folder included) goes first.
    // Then replaced whole, so that a kill while it is written leaves no partial file.
    boost::system::error_code error;
    const std::string failure =
        RemoveEntry(confirmPath, error) ? ReplaceFileDurably(confirmPath, text.str()) : error.message();
    if (failure.empty()) {
        return true;
    }
    Log(kChannel, LOG_ERROR, "Failed to write confirm file ", confirmPath, "(", failure, ")");
    return false;
}

bool CheckConfirmFile(const std::string& filePath, const std::string& confirmPath, const Digests& expected) {
    const std::optional<Platform::FileFacts> facts = Platform::RegularFileFacts(filePath);
    std::uint64_t recorded = 0;
    std::optional<std::int64_t> modified;
    bool sameDigests = true;
    if (const std::optional<boost::property_tree::ptree> confirm = ReadConfirmFile(confirmPath, true)) {
        recorded = confirm->get<std::uint64_t>("size", 0);
        if (const auto time = confirm->get_optional<std::int64_t>("modified")) {
            modified = *time;
        }
        for (const auto& [algorithm, member] : {std::pair{"md5", "checksum"}, std::pair{"sha256", "sha256"}}) {
            const auto wanted = expected.find(algorithm);
            if (wanted != expected.end() && !wanted->second.empty()) {
                sameDigests = sameDigests && boost::algorithm::iequals(confirm->get<std::string>(member, ""),
                                                                       wanted->second);
            }
        }
    }
    // Size and time together: a file swapped in since the download, even one of the
    // same size, no longer counts as the verified download.
    if (facts && facts->size != 0 && facts->size == recorded && modified == facts->modified && sameDigests) {
        return true;
    }
    boost::system::error_code error;
    if (!RemoveEntry(confirmPath, error)) {
        Log(kChannel, LOG_ERROR, "Failed to remove ", confirmPath, "(", error.message(), ")");
    }
    return false;
}

std::string ConfirmedChecksum(const boost::filesystem::path& filePath) {
    const std::optional<boost::property_tree::ptree> confirm = ReadConfirmFile(ConfirmPathOf(filePath).string(), false);
    return confirm ? confirm->get<std::string>("checksum", "") : std::string();
}

std::string EffectiveExtension(const boost::filesystem::path& filePath) {
    const std::optional<boost::property_tree::ptree> confirm = ReadConfirmFile(ConfirmPathOf(filePath).string(), false);
    const std::string recorded = confirm ? confirm->get<std::string>("extension", "") : std::string();
    // Without a readable confirm file the file's own extension decides.
    return recorded.empty() ? filePath.extension().string() : recorded;
}

}  // namespace Korvane::UpdateManager
