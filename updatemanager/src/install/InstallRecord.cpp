/*
 * Stores an install record as a small JSON object with the members "version" and "ended", and
 * reads it back. The functions share no state beyond the file, so the two member names must match
 * between writer and reader. Reading is strict: a record counts only when both members parse and
 * the version is not empty.
 */
#include "install/InstallRecord.h"

#include "BoundedJson.h"
#include "DurableFile.h"
#include "Log.h"
#include "Utf8Paths.h"
#include "platform/NoFollowFile.h"

#include <boost/filesystem/operations.hpp>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include <sstream>

namespace Korvane::UpdateManager {

namespace {

const char* const kChannel = "install";
constexpr std::size_t kRecordLimit = 4096;

}  // namespace

bool WriteInstallRecord(const std::string& path, const InstallRecord& record) {
    boost::property_tree::ptree tree;
    tree.put("version", record.version);
    tree.put("ended", record.ended);
    std::ostringstream text;
    boost::property_tree::write_json(text, tree, false);
    const std::string failure = ReplaceFileDurably(path, text.str());
    if (!failure.empty()) {
        Log(kChannel, LOG_ERROR, "Cannot write the install record ", path, ": ", failure);
        return false;
    }
    return true;
}

std::optional<InstallRecord> ReadInstallRecord(const std::string& path) {
    Platform::NoFollowFile file;
    if (!file.Open(path, Platform::FileAccess::Read)) {
        // A file that cannot be opened is reported as no record, without a log line, unlike a
        // malformed one.
        return std::nullopt;
    }
    // One byte more than the limit, so that an oversized file shows: a count of 4097 is refused,
    // 4096 is still accepted.
    std::string text(kRecordLimit + 1, '\0');
    const std::int64_t count = file.Read(text.data(), text.size());
    if (count < 0 || static_cast<std::size_t>(count) > kRecordLimit) {
        Log(kChannel, LOG_ERROR, "The install record ", path, " is not one");
        return std::nullopt;
    }
    text.resize(static_cast<std::size_t>(count));
    try {
        boost::property_tree::ptree tree;
        ReadJsonText(text, tree);
        // The get calls throw when a member is missing or does not convert; the empty handler then
        // lets control fall through to the same log line as an empty version.
        InstallRecord record{tree.get<std::string>("version"), tree.get<bool>("ended")};
        if (!record.version.empty()) {
            return record;
        }
    } catch (const std::exception&) {
    }
    Log(kChannel, LOG_ERROR, "The install record ", path, " is not one");
    return std::nullopt;
}

void RemoveInstallRecord(const std::string& path) {
    boost::system::error_code ignored;
    boost::filesystem::remove(SystemPath(path), ignored);
}

}  // namespace Korvane::UpdateManager
