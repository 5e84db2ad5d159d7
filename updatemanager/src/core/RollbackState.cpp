#include "core/RollbackState.h"

#include "Log.h"
#include "Version.h"
#include "download/Sha256.h"

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <fstream>
#include <sstream>

namespace Korvane::UpdateManager {

namespace fs = boost::filesystem;
using boost::property_tree::ptree;

namespace {

constexpr const char* kChannel = "update_manager";

}  // namespace

RollbackState::RollbackState(const std::string& folder, const std::string& server) : server_(server) {
    // Named by a digest of the address: any server text gives a plain file name.
    path_ = (fs::path(folder) / ("server-" + Sha256Hex(server).substr(0, 32) + ".json")).string();
    Read();
}

void RollbackState::Read() {
    boost::system::error_code error;
    const fs::file_status status = fs::symlink_status(path_, error);
    if (status.type() == fs::file_not_found) {
        return;
    }
    damaged_ = true;
    if (error || status.type() != fs::regular_file || fs::file_size(path_, error) > kMaxFileSize || error) {
        return;
    }
    std::ifstream file(path_, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    if (!file || !text) {
        return;
    }
    try {
        ptree tree;
        boost::property_tree::read_json(text, tree);
        if (tree.get<std::string>("server") != server_) {
            return;
        }
        for (const auto& [name, entry] : tree.get_child("accepted")) {
            const std::string version = entry.get<std::string>("version");
            if (!name.empty() || PackVersion(version) == 0) {
                return;
            }
            accepted_[{entry.get<std::string>("type"), entry.get<std::string>("sku")}] = version;
        }
    } catch (const boost::property_tree::ptree_error&) {
        return;
    }
    damaged_ = false;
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
    ptree list;
    for (const auto& [key, version] : accepted_) {
        ptree entry;
        entry.put("type", key.first);
        entry.put("sku", key.second);
        entry.put("version", version);
        list.push_back({"", entry});
    }
    ptree tree;
    tree.put("server", server_);
    tree.add_child("accepted", list);

    const fs::path path(path_);
    fs::path temporary;
    try {
        fs::create_directories(path.parent_path());
        temporary = path.parent_path() / fs::unique_path(path.filename().string() + ".%%%%%%%%.tmp");
        {
            std::ofstream file(temporary.string(), std::ios::binary | std::ios::trunc);
            boost::property_tree::write_json(file, tree);
            file.close();
            if (!file) {
                throw fs::filesystem_error("write error", temporary, boost::system::error_code());
            }
        }
        fs::rename(temporary, path);
        changed_ = false;
        return true;
    } catch (const std::exception& failure) {
        Log(kChannel, LOG_ERROR, "Could not write the accepted versions to ", path_, ": ", failure.what());
    }
    boost::system::error_code ignored;
    if (!temporary.empty()) {
        fs::remove(temporary, ignored);
    }
    return false;
}

}  // namespace Korvane::UpdateManager
