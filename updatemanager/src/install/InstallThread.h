#pragma once

#include "install/Installer.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace Korvane::UpdateManager {

// A command the install thread has executed, with what its run did.
struct CompletedInstall {
    std::unique_ptr<Installer> command;
    InstallReport report;
};

// The worker that executes install commands, one at a time, off the update manager's
// thread; the update manager owns it. A command goes in through PushInstallCommand
// and comes back through PopCompleted; the worker owns it in between, so nothing the
// update manager's thread writes can reach a running command. A command whose status
// is InstallInProgress is installed, one in UninstallInProgress uninstalled, any other
// comes back not run; the command's status is not changed: the report says how the
// run ended. The worker starts with the object and sleeps on a condition variable
// until a command or the end arrives. Both calls come from the owner's thread and
// never wait for a command to run. Destroying the object waits for the command being
// executed; commands still queued never run.
class InstallThread {
public:
    // Commands that may wait to be executed.
    static constexpr std::size_t kQueueCapacity = 128;

    InstallThread();
    ~InstallThread();
    InstallThread(const InstallThread&) = delete;
    InstallThread& operator=(const InstallThread&) = delete;

    // Queues a command; false for a null command or when kQueueCapacity are already
    // waiting (logged), the command then being dropped.
    bool PushInstallCommand(std::unique_ptr<Installer> command);

    // The next finished command, or nothing when none has finished.
    std::optional<CompletedInstall> PopCompleted();

private:
    void Run();
    static InstallReport Execute(Installer& command);

    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::unique_ptr<Installer>> commands_;
    std::deque<CompletedInstall> completed_;
    bool stop_ = false;
    std::thread worker_;
};

}  // namespace Korvane::UpdateManager
