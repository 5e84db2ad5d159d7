#pragma once

#include <cstdint>

namespace Korvane::UpdateManager {

// The state of a downloader as its owner polls it.
enum class DownloadStatus : std::int32_t {
    Starting = 0,     // launched, its task not yet running
    Downloading = 1,  // transferring, or the next item of a list is due
    Interrupted = 2,  // broke off, or failed with enough on disk to be worth resuming
    Paused = 3,       // stopped on request
    Complete = 4,     // every file downloaded and verified
    Error = 5         // failed with too little on disk to resume, or verification failed
};

}  // namespace Korvane::UpdateManager
