#pragma once

namespace Korvane::Platform {

// How a program start was tried.
enum class StartMethod {
    Direct,   // CreateProcessW (posix_spawn on POSIX), as the invoking user
    Elevated  // ShellExecuteExW with the "runas" verb: Windows asks the user for administrator rights
};

// What to do after one start attempt.
enum class StartStep {
    Started,      // the program runs: wait for it
    TryElevated,  // the program asks for administrator rights: start it again with StartMethod::Elevated
    Failed,       // it cannot be started
    Cancelled     // the user refused administrator rights
};

// Windows error codes the decision reads; 0 is success.
constexpr unsigned long kStartSucceeded = 0;
constexpr unsigned long kErrorElevationRequired = 740;  // ERROR_ELEVATION_REQUIRED
constexpr unsigned long kErrorCancelled = 1223;         // ERROR_CANCELLED

// The next step after a start by `method` that ended with `errorCode` (the system's
// last error, or kStartSucceeded). Only a direct start that needs elevation is tried
// again, once; only a refused elevation counts as cancelled. Any thread may call it.
StartStep NextStartStep(StartMethod method, unsigned long errorCode);

}  // namespace Korvane::Platform
