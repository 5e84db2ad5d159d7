/*
 * Pairs the install thread with the set of product keys whose commands are out on it.
 */
#include "core/InstallQueue.h"

namespace Korvane::UpdateManager {

bool InstallQueue::Push(const Installer& installer) {
    if (!Thread().PushInstallCommand(std::make_unique<Installer>(installer))) {
        return false;
    }
    // Recorded only once the thread has accepted the command, so a refused push leaves the set as
    // it was.
    out_.insert(installer.key);
    return true;
}

std::optional<CompletedInstall> InstallQueue::PopCompleted() {
    std::optional<CompletedInstall> completed = Thread().PopCompleted();
    if (completed) {
        out_.erase(completed->command->key);
    }
    return completed;
}

InstallThread& InstallQueue::Thread() {
    // After Stop the pointer is null again, so the next call starts a new thread.
    if (!thread_) {
        thread_ = std::make_unique<InstallThread>();
    }
    return *thread_;
}

}  // namespace Korvane::UpdateManager
