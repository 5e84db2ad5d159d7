#include "core/StateFiles.h"

#include "Digest.h"
#include "DurableFile.h"
#include "FileChecks.h"
#include "Log.h"
#include "Utf8Paths.h"
#include "platform/NoFollowFile.h"

#include <boost/filesystem.hpp>
#include <openssl/rand.h>

namespace Korvane::UpdateManager {

namespace fs = boost::filesystem;

namespace {

constexpr const char* kChannel = "update_manager";
constexpr const char* kInstallIdFile = "install-id";

// The id that `text` writes (32 hexadecimal digits, then at most a line end).
std::optional<InstallId> IdOf(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
        text.pop_back();
    }
    // Line ends are already cut, so any other extra character, even a space, makes the text no id.
    if (text.size() != 32 || text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return std::nullopt;
    }
    InstallId id{};
    for (std::size_t i = 0; i < id.size(); ++i) {
        // Two digits make one byte: "0a1f" gives 10, then 31. The check above keeps stoul from
        // throwing.
        id[i] = static_cast<std::uint8_t>(std::stoul(text.substr(2 * i, 2), nullptr, 16));
    }
    return id;
}

}  // namespace


std::optional<InstallId> ReadInstallId(const std::string& folder) {
    if (folder.empty()) {
        Log(kChannel, LOG_ERROR, "No install id: there is no state folder");
        return std::nullopt;
    }
    const std::string path = (fs::path(folder) / kInstallIdFile).string();
    if (Platform::EntryKindOf(path) != Platform::EntryKind::Missing) {
        if (const std::optional<std::string> text = FileStart(path, 64)) {
            if (const std::optional<InstallId> id = IdOf(*text)) {
                return id;
            }
        }
        Log(kChannel, LOG_WARNING, "The install id in ", path, " cannot be read; a new one is made");
        boost::system::error_code ignored;
        fs::remove_all(SystemPath(path), ignored);
    }
    InstallId id{};
    if (RAND_bytes(id.data(), static_cast<int>(id.size())) != 1) {
        Log(kChannel, LOG_ERROR, "No install id: no random bits");
        return std::nullopt;
    }
    const std::string failure = ReplaceFileDurably(path, LowercaseHex(id.data(), id.size()) + "\n");
    if (!failure.empty()) {
        Log(kChannel, LOG_ERROR, "No install id: cannot write ", path, ": ", failure);
        return std::nullopt;
    }
    return id;
}

}  // namespace Korvane::UpdateManager
