#pragma once

#include "Singleton.h"
#include "install/Installer.h"
#include "install/SpscRing.h"

#include <atomic>
#include <thread>

namespace Korvane::UpdateManager {

// The one worker that executes install commands, one at a time, off the update
// manager's thread. Commands go in through PushInstallCommand and come back through
// PopCompleted; both are called only from the update manager's thread, and neither
// blocks. The worker never owns a command: a pushed Installer must stay alive and
// unchanged (except for reading its status) until it comes back. Destroying the
// instance waits for the command being executed; commands still queued never run.
class InstallThread : public CSingleton<InstallThread> {
public:
    ~InstallThread() override;

    // Queues a command; false for a null command or when 128 are already waiting
    // (logged).
    bool PushInstallCommand(Installer* command);

    // The next finished command, or null when none has finished.
    Installer* PopCompleted();

private:
    friend class CSingleton<InstallThread>;
    InstallThread();

    void Run();
    static void Execute(Installer& command);

    static constexpr std::size_t kRingSlots = 129;

    std::atomic<bool> stop_{false};
    SpscRing<Installer*, kRingSlots> commands_;
    SpscRing<Installer*, kRingSlots> completed_;
    std::thread worker_;
};

}  // namespace Korvane::UpdateManager
