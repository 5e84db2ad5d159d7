#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace Korvane::UpdateManager {

// What a client recorded of one resources server, kept in one small JSON file per
// server in a state folder: the highest release version installed for each product type
// and SKU, and the sequence and SHA-256 of the last document accepted from each address
// (an address named by the SHA-256 of its URL, which may hold credentials), with a
// digest of the trusted keys they were accepted under:
// {"server": URL, "keys": K, "accepted": [{"type": T, "sku": S, "version": V}, ...],
//  "documents": [{"address": A, "sequence": N, "sha256": D}, ...]}.
// Used on one thread at a time.
class RollbackState {
public:
    // Largest state file read; a larger one counts as damaged.
    static constexpr std::uintmax_t kMaxFileSize = 1 << 20;

    // A recorded document: its sequence and the SHA-256 of its bytes.
    struct Document {
        std::uint64_t sequence = 0;
        std::string sha256;
    };

    // Reads the state of `server` from `folder`. A missing file means nothing was
    // accepted yet. Anything there that is not a regular file (no link is followed),
    // and a file that is empty or cannot be opened or read, is removed with one warning
    // line on "update_manager" and means the same. A file that is larger than
    // kMaxFileSize, is not such a JSON object or belongs to another server makes the
    // state Damaged (as does a file that cannot be removed). `keys` names the trusted
    // keys now (see KeysDigest): a file kept under other keys has its versions and
    // sequences reset, with one warning line, so that a client with new keys recovers
    // from a floor pinned by mistake; a file that names no keys takes these.
    RollbackState(const std::string& folder, const std::string& server, const std::string& keys);

    // The digest that names a set of trusted keys, whatever their order.
    static std::string KeysDigest(std::vector<std::string> keys);

    bool Damaged() const { return damaged_; }
    // The state file of the server.
    const std::string& Path() const { return path_; }
    // The highest version accepted for `type` and `sku`; "" when none was.
    std::string Accepted(const std::string& type, const std::string& sku) const;
    // Records `version` when it orders (by PackVersion) after the recorded one, or, with
    // `lower`, in any case.
    void Accept(const std::string& type, const std::string& sku, const std::string& version, bool lower = false);
    // The document last accepted from the resources URL `address`; nothing when none was.
    std::optional<Document> AcceptedDocument(const std::string& address) const;
    // Records `document` as the last one accepted from `address`.
    void AcceptDocument(const std::string& address, const Document& document);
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
    // The state file's text.
    std::string Text() const;
    // Removes the state file, which cannot be used because of `why`, and logs it.
    void Forget(const std::string& why);

    std::string server_;
    std::string keys_;
    std::string path_;
    std::map<std::pair<std::string, std::string>, std::string> accepted_;
    std::map<std::string, Document> documents_;  // by the SHA-256 of the address
    bool damaged_ = false;
    bool changed_ = false;
};

}  // namespace Korvane::UpdateManager
