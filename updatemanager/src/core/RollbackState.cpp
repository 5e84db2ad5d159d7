#include "core/RollbackState.h"

#include "DurableFile.h"
#include "Log.h"
#include "Sha256.h"
#include "Utf8Paths.h"
#include "Version.h"
#include "platform/NoFollowFile.h"

#include <boost/filesystem.hpp>
#include <boost/property_tree/json_parser.hpp>

#include <algorithm>
#include <optional>
#include <sstream>

namespace Korvane::UpdateManager {

namespace fs = boost::filesystem;
using boost::property_tree::ptree;

namespace {

constexpr const char* kChannel = "update_manager";

}  // namespace

// Only 32 of the digest's hexadecimal digits go into the name; Parse still compares the full
// server text, so a file of another server is not taken for this one's.
RollbackState::RollbackState(const std::string& folder, const std::string& server, const std::string& keys)
    : server_(server), keys_(keys) {
    // Named by a digest of the address: any server text gives a plain file name.
    path_ = (fs::path(folder) / ("server-" + Sha256Hex(server).substr(0, 32) + ".json")).string();
    // Comes last: ReadText needs path_, and Parse compares the file with server_ and keys_.
    Read();
}

void RollbackState::Read() {
    if (const std::optional<std::string> text = ReadText()) {
        // Without text the flag is left alone, since ReadText has already set it where the state
        // is damaged.
        damaged_ = !Parse(*text);
    }
}

std::optional<std::string> RollbackState::ReadText() {
    const Platform::EntryKind kind = Platform::EntryKindOf(path_);
    // Told apart before anything is opened: a first run is normal and must not end in the warning
    // that Forget logs.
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
    // Unlike an empty file, a large one may hold real records, so it stays on disk and only marks
    // the state damaged. A file of exactly kMaxFileSize is still read.
    if (facts->size > kMaxFileSize) {
        damaged_ = true;
        return std::nullopt;
    }
    // One byte more than its size: a file that grew meanwhile does not parse.
    std::string text(static_cast<std::size_t>(facts->size) + 1, '\0');
    std::size_t length = 0;
    // `count` starts at 1 only to enter the loop, which ends at a read of 0 bytes or a full
    // buffer. A 100-byte file gets a buffer of 101, and the text is then cut to the 100 read.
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

std::string RollbackState::KeysDigest(std::vector<std::string> keys) {
    std::sort(keys.begin(), keys.end());
    std::string joined;
    for (const std::string& key : keys) {
        // The line end keeps key boundaries in the digest: "ab", "c" and "a", "bc" would otherwise
        // both join to "abc".
        joined += key + "\n";
    }
    return Sha256Hex(joined);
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
            // Array elements come from the parser with empty names, so a name means that this is
            // an object and not a list. One bad entry rejects the whole file.
            if (!name.empty() || PackVersion(version) == 0) {
                return false;
            }
            accepted_[{entry.get<std::string>("type"), entry.get<std::string>("sku")}] = version;
        }
        // This list may be absent, whereas a missing "accepted" throws and makes Parse return
        // false.
        if (const auto documents = tree.get_child_optional("documents")) {
            for (const auto& [name, entry] : *documents) {
                if (!name.empty()) {
                    return false;
                }
                documents_[entry.get<std::string>("address")] =
                    Document{entry.get<std::uint64_t>("sequence"), entry.get<std::string>("sha256")};
            }
        }
        // A file without "keys" compares equal here, so it is neither reset nor marked changed;
        // the digest gets into it with the next Save that has something else to write.
        const std::string keys = tree.get<std::string>("keys", keys_);
        changed_ = keys != keys_;
        if (changed_) {
            accepted_.clear();
            documents_.clear();
            Log(kChannel, LOG_WARNING, "The trusted keys differ from those the versions and sequences in ", path_,
                " were accepted under: they are reset");
        }
    } catch (const boost::property_tree::ptree_error&) {
        // Syntax errors, missing members and values that do not convert all end up here.
        return false;
    }
    return true;
}

std::string RollbackState::Text() const {
    ptree list;
    for (const auto& [key, version] : accepted_) {
        ptree entry;
        entry.put("type", key.first);
        entry.put("sku", key.second);
        entry.put("version", version);
        // A child with an empty name is written as an array element, the form that Parse expects.
        list.push_back({"", entry});
    }
    ptree documents;
    for (const auto& [address, document] : documents_) {
        ptree entry;
        entry.put("address", address);
        entry.put("sequence", document.sequence);
        entry.put("sha256", document.sha256);
        documents.push_back({"", entry});
    }
    ptree tree;
    tree.put("server", server_);
    tree.put("keys", keys_);
    tree.add_child("accepted", list);
    tree.add_child("documents", documents);
    std::ostringstream text;
    boost::property_tree::write_json(text, tree);
    return text.str();
}

void RollbackState::Forget(const std::string& why) {
    // Such a file holds nothing to keep; refusing every release because of it would
    // stop all updates for good. The installed version still bounds what is installed.
    boost::system::error_code error;
    fs::remove_all(SystemPath(path_), error);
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

void RollbackState::Accept(const std::string& type, const std::string& sku, const std::string& version, bool lower) {
    // A product not seen before gets an empty entry here, which the next test lets any version
    // replace. With 1.2.0 recorded, 1.1.0 is ignored unless `lower` is set.
    std::string& recorded = accepted_[{type, sku}];
    if (recorded.empty() || lower || PackVersion(version) > PackVersion(recorded)) {
        changed_ = changed_ || recorded != version;
        recorded = version;
    }
}

std::optional<RollbackState::Document> RollbackState::AcceptedDocument(const std::string& address) const {
    const auto found = documents_.find(Sha256Hex(address));
    if (found == documents_.end()) {
        return std::nullopt;
    }
    return found->second;
}

void RollbackState::AcceptDocument(const std::string& address, const Document& document) {
    Document& recorded = documents_[Sha256Hex(address)];
    // Compared before overwriting, so that accepting the same document again causes no write. The
    // order of the sequences is not checked here; that is up to the caller.
    changed_ = changed_ || recorded.sequence != document.sequence || recorded.sha256 != document.sha256;
    recorded = document;
}

bool RollbackState::Save() {
    if (!changed_) {
        return true;
    }
    const std::string failure = ReplaceFileDurably(path_, Text());
    if (!failure.empty()) {
        Log(kChannel, LOG_ERROR, "Could not write the accepted versions to ", path_, ": ", failure);
        return false;
    }
    // Cleared only after a successful write, so the next Save tries again after a failure.
    changed_ = false;
    return true;
}

}  // namespace Korvane::UpdateManager
