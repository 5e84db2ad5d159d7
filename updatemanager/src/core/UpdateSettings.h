#pragma once

#include "web/InputLimits.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// What the owner may set about how the engine talks to the servers and which releases
// it takes.
struct UpdateSettings {
    // HTTP header fields sent with every resources request.
    std::map<std::string, std::string> request_headers;
    // The release channel this install follows when a product offers it; "" for none.
    std::string channel;
    // Longest time one resources request may take, from connecting to the end of the
    // answer; it then fails as an unreachable server does.
    std::chrono::milliseconds resources_deadline = kResourcesDeadline;
    // Least body bytes a download must bring within each window of
    // download_low_speed_window; a slower transfer ends interrupted, to be resumed like
    // a broken connection.
    std::int64_t download_low_speed_bytes = kLowSpeedBytes;
    std::chrono::milliseconds download_low_speed_window = kLowSpeedWindow;
    // Ed25519 public keys (base64 of the raw 32 bytes) that releases must be signed
    // by. When there are any, a resources document is used only with a valid detached
    // signature, an "expires" time in the future, a "sequence" not lower than the one
    // accepted before from its address (when equal, the same bytes), and a SHA-256 and
    // size for every file; otherwise its products get the status Error. Empty:
    // documents are taken as they come.
    std::vector<std::string> trusted_keys;
    // How often an installer that reports another installation in progress (exit code
    // 1618) is run again, and the wait before each time.
    int installer_busy_retries = 3;
    std::chrono::milliseconds installer_busy_wait{30000};
    // Folder of what the engine keeps between runs: the install id, and per server (one
    // file each) the versions installed and the documents accepted; the update manager
    // starts with the per-user "updater/state/" folder. With none, no signed release is
    // accepted and no candidate taken.
    std::string state_folder;
};

}  // namespace Korvane::UpdateManager
