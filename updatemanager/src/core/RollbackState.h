#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace Korvane::UpdateManager {

// The highest release version accepted from one resources server for each product
// type and SKU, kept in one small JSON file per server in a state folder:
// {"server": URL, "accepted": [{"type": T, "sku": S, "version": V}, ...]}.
// Used on one thread at a time.
class RollbackState {
public:
    // Largest state file read; a larger one counts as damaged.
    static constexpr std::uintmax_t kMaxFileSize = 1 << 20;

    // Reads the state of `server` from `folder`. A missing file means nothing was
    // accepted yet. Anything there that is not a regular file (no link is followed),
    // and a file that is empty or cannot be opened or read, is removed with one warning
    // line on "update_manager" and means the same. A file that is larger than
    // kMaxFileSize, is not such a JSON object or belongs to another server makes the
    // state Damaged (as does a file that cannot be removed).
    RollbackState(const std::string& folder, const std::string& server);

    bool Damaged() const { return damaged_; }
    // The state file of the server.
    const std::string& Path() const { return path_; }
    // The highest version accepted for `type` and `sku`; "" when none was.
    std::string Accepted(const std::string& type, const std::string& sku) const;
    // Records `version` when it orders (by PackVersion) after the recorded one.
    void Accept(const std::string& type, const std::string& sku, const std::string& version);
    // Writes the state when Accept changed it: to a new file beside the state file,
    // flushed to disk and renamed over it, and then the folder flushed, so the file is
    // always whole, also after a crash. Creates the folder. False, with a line on
    // "update_manager", when it cannot be written; the old file then stays.
    bool Save();

private:
    void Read();
    // The state file's text; nothing when it is missing, or cannot be used (then
    // forgotten or, when too large, marked damaged).
    std::optional<std::string> ReadText();
    // Takes the accepted versions from the state file's text; false when it is not a
    // state of this server, some taken already.
    bool Parse(const std::string& text);
    // Removes the state file, which cannot be used because of `why`, and logs it.
    void Forget(const std::string& why);

    std::string server_;
    std::string path_;
    std::map<std::pair<std::string, std::string>, std::string> accepted_;
    bool damaged_ = false;
    bool changed_ = false;
};

}  // namespace Korvane::UpdateManager
