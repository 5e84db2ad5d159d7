#pragma once

namespace Korvane::UpdateManager {

// How a web request ended (or that it has not ended yet).
enum class RequestState {
    Pending = 0,           // request under way
    Complete = 1,          // the body has been read to its end
    Failed = 3,            // refused by the server, or broke off after all announced bytes
    Interrupted = 4,       // broke off before all announced bytes arrived
    ConnectionFailed = 5,  // no response head could be obtained
    Stopped = 6            // the sink took no more of the body (or none of it)
};

}  // namespace Korvane::UpdateManager
