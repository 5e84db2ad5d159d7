#include "core/RollbackState.h"

#include "Log.h"
#include "Sha256.h"
#include "Version.h"
#include "platform/NoFollowFile.h"

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <optional>
#include <sstream>

namespace Korvane::UpdateManager {

namespace fs = boost::filesystem;
using boost::property_tree::ptree;

namespace {

constexpr const char* kChannel = "update_manager";

// The state file's text: the server and its accepted versions.
std::string StateJson(const std::string& server,
                      const std::map<std::pair<std::string, std::string>, std::string>& accepted) {
    ptree list;
    for (const auto& [key, version] : accepted) {
        ptree entry;
        entry.put("type", key.first);
        entry.put("sku", key.second);
        entry.put("version", version);
        list.push_back({"", entry});
    }
    ptree tree;
    tree.put("server", server);
    tree.add_child("accepted", list);
    std::ostringstream text;
    boost::property_tree::write_json(text, tree);
    return text.str();
}

// Replaces the file `target` by one holding `text`, creating its folder; why it could
// not, or "" when it did. The old file stays when it could not.
std::string ReplaceFile(const std::string& target, const std::string& text) {
    const fs::path path(target);
    const std::string folder = path.parent_path().string();
    fs::path temporary;
    std::string failure;
    try {
        fs::create_directories(folder);
        temporary = path.parent_path() / fs::unique_path(path.filename().string() + ".%%%%%%%%.tmp");
        // Written, made durable, renamed over the old file, and the rename made durable:
        // after a crash the file is the old state or the new one, never an empty file.
        Platform::NoFollowFile file;
        if (!file.Open(temporary.string(), Platform::FileAccess::CreateNew)) {
            failure = "cannot create " + temporary.string();
        } else if (!file.Write(text.data(), text.size()) || !file.Sync() || !file.Close()) {
            failure = "write error";
        } else {
            fs::rename(temporary, path);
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
        fs::remove(temporary, ignored);
    }
    return failure;
}

}  // namespace

RollbackState::RollbackState(const std::string& folder, const std::string& server) : server_(server) {
    // Named by a digest of the address: any server text gives a plain file name.
    path_ = (fs::path(folder) / ("server-" + Sha256Hex(server).substr(0, 32) + ".json")).string();
    Read();
}

void RollbackState::Read() {
    if (const std::optional<std::string> text = ReadText()) {
        damaged_ = !Parse(*text);
    }
}

std::optional<std::string> RollbackState::ReadText() {
    const Platform::EntryKind kind = Platform::EntryKindOf(path_);
    if (kind == Platform::EntryKind::Missing) {
        return std::nullopt;
    }
    if (kind != Platform::EntryKind::RegularFile) {
        Forget("not a regular file");
        return std::nullopt;
    }
    Platform::NoFollowFile file;
    const std::optional<Platform::FileFacts> facts = file.Open(path_, Platform::FileAccess::Read) ? file.Facts()
                                                                                                : std::nullopt;
    if (!facts) {
        Forget("it cannot be opened");
        return std::nullopt;
    }
    if (facts->size == 0) {
        Forget("it is empty");
        return std::nullopt;
    }
    if (facts->size > kMaxFileSize) {
        damaged_ = true;
        return std::nullopt;
    }
    // One byte more than its size: a file that grew meanwhile does not parse.
    std::string text(static_cast<std::size_t>(facts->size) + 1, '\0');
    std::size_t length = 0;
    for (std::int64_t count = 1; count > 0 && length < text.size(); length += static_cast<std::size_t>(count)) {
        count = file.Read(&text[length], text.size() - length);
        if (count < 0) {
            Forget("it cannot be read");
            return std::nullopt;
        }
    }
    text.resize(length);
    return text;
}

bool RollbackState::Parse(const std::string& text) {
    try {
        ptree tree;
        std::istringstream in(text);
        boost::property_tree::read_json(in, tree);
        if (tree.get<std::string>("server") != server_) {
            return false;
        }
        for (const auto& [name, entry] : tree.get_child("accepted")) {
            const std::string version = entry.get<std::string>("version");
            if (!name.empty() || PackVersion(version) == 0) {
                return false;
            }
            accepted_[{entry.get<std::string>("type"), entry.get<std::string>("sku")}] = version;
        }
    } catch (const boost::property_tree::ptree_error&) {
        return false;
    }
    return true;
}

void RollbackState::Forget(const std::string& why) {
    // Such a file holds nothing to keep; refusing every release because of it would
    // stop all updates for good. The installed version still bounds what is installed.
    boost::system::error_code error;
    fs::remove_all(path_, error);
    if (error) {
        damaged_ = true;
        Log(kChannel, LOG_ERROR, "The accepted versions in ", path_, " cannot be read (", why,
            ") nor removed: ", error.message());
        return;
    }
    Log(kChannel, LOG_WARNING, "The accepted versions in ", path_, " cannot be read (", why,
        "); removed, no version counts as accepted before");
}

std::string RollbackState::Accepted(const std::string& type, const std::string& sku) const {
    const auto found = accepted_.find({type, sku});
    return found == accepted_.end() ? std::string() : found->second;
}

void RollbackState::Accept(const std::string& type, const std::string& sku, const std::string& version) {
    std::string& recorded = accepted_[{type, sku}];
    if (recorded.empty() || PackVersion(version) > PackVersion(recorded)) {
        changed_ = changed_ || recorded != version;
        recorded = version;
    }
}

bool RollbackState::Save() {
    if (!changed_) {
        return true;
    }
    const std::string failure = ReplaceFile(path_, StateJson(server_, accepted_));
    if (!failure.empty()) {
        Log(kChannel, LOG_ERROR, "Could not write the accepted versions to ", path_, ": ", failure);
        return false;
    }
    changed_ = false;
    return true;
}

}  // namespace Korvane::UpdateManager
