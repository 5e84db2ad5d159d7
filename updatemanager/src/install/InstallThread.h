#pragma once

#include "Singleton.h"
#include "install/Installer.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>

namespace Korvane::UpdateManager {

// The one worker that executes install commands, one at a time, off the update
// manager's thread. A command goes in through PushInstallCommand and comes back
// through PopCompleted; the worker owns it in between, so nothing the update
// manager's thread writes can reach a running command. The worker sleeps on a
// condition variable until a command or the end arrives. Both calls come from the
// update manager's thread and never wait for a command to run. Destroying the
// instance waits for the command being executed; commands still queued never run.
class InstallThread : public CSingleton<InstallThread> {
public:
    // Commands that may wait to be executed.
    static constexpr std::size_t kQueueCapacity = 128;

    ~InstallThread() override;

    // Queues a command; false for a null command or when kQueueCapacity are already
    // waiting (logged), the command then being dropped.
    bool PushInstallCommand(std::unique_ptr<Installer> command);

    // The next finished command, or null when none has finished.
    std::unique_ptr<Installer> PopCompleted();

private:
    friend class CSingleton<InstallThread>;
    InstallThread();

    void Run();
    static void Execute(Installer& command);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<Installer>> commands_;
    std::deque<std::unique_ptr<Installer>> completed_;
    bool stop_ = false;
    std::thread worker_;
};

}  // namespace Korvane::UpdateManager
