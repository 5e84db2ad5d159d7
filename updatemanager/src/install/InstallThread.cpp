/*
 * Passes install commands through two queues guarded by one mutex: the owner's thread fills the
 * first, the worker runs its front command without holding the mutex, then puts command and report
 * in the second for the owner to collect. Both queues are first in, first out, so results come
 * back in the order the commands were accepted. Only a push or the destructor wakes the worker;
 * finished work is not signalled, so the owner has to poll for it.
 */
#include "install/InstallThread.h"

#include "Log.h"
#include "install/InstallRecord.h"

#include <utility>

namespace Korvane::UpdateManager {

namespace {

const char* const kChannel = "install";

}  // namespace

// `worker_` is the last member declared, so the mutex, condition variable and queues exist before
// Run can touch them.
InstallThread::InstallThread() : worker_(&InstallThread::Run, this) {}

InstallThread::~InstallThread() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so the change cannot fall between the worker's test of the
        // predicate and its sleep, which would lose the wake-up and hang the join.
        stop_ = true;
    }
    wake_.notify_one();
    if (worker_.joinable()) {
        worker_.join();
    }
}

bool InstallThread::PushInstallCommand(std::unique_ptr<Installer> command) {
    if (!command) {
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (commands_.size() < kQueueCapacity) {
            commands_.push_back(std::move(command));
        }
    }
    // Still non-null only if the queue was full and the move was skipped: with 127 waiting the
    // command goes in, with 128 it stays here. A running command has left the queue and does not
    // count.
    if (command) {
        Log(kChannel, LOG_ERROR, "Installer command for ", command->installer_file.string(),
            " failed to be pushed in the queue.");
        return false;
    }
    wake_.notify_one();
    return true;
}

std::optional<CompletedInstall> InstallThread::PopCompleted() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (completed_.empty()) {
        return std::nullopt;
    }
    CompletedInstall completed = std::move(completed_.front());
    completed_.pop_front();
    return completed;
}

void InstallThread::Run() {
    Log(kChannel, LOG_INFO, "Start install thread");
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !commands_.empty(); });
        // Tested before the queue is read, so a stop wins over waiting commands.
        if (stop_) {
            return;
        }
        std::unique_ptr<Installer> command = std::move(commands_.front());
        commands_.pop_front();
        // Released for the whole run, which can take minutes, so that pushing and polling do not
        // block.
        lock.unlock();
        InstallReport report = Execute(*command);
        lock.lock();
        completed_.push_back(CompletedInstall{std::move(command), std::move(report)});
    }
}

InstallReport InstallThread::Execute(Installer& command) {
    InstallReport report;
    switch (command.status.load()) {
        case ProductStatus::InstallInProgress:
            // Kept on disk while the installer runs: a run killed meanwhile leaves the
            // next one the version that may be installed already.
            if (!command.install_record.empty()) {
                WriteInstallRecord(command.install_record, InstallRecord{command.version, false});
            }
            if (command.UseComponents()) {
                report = command.InstallComponents();
            } else {
                report.outcome = command.InstallProduct();
            }
            if (command.install_record.empty()) {
                break;
            }
            if (report.outcome == InstallOutcome::Succeeded) {
                // Succeeded includes an installer that ended with 3010, so a pending restart is
                // recorded as installed too.
                WriteInstallRecord(command.install_record, InstallRecord{command.version, true});
            } else {
                RemoveInstallRecord(command.install_record);
            }
            break;
        case ProductStatus::UninstallInProgress:
            report.uninstall = true;
            report.outcome = RunUninstaller(command.uninstaller_file.string(), command.silent) ? InstallOutcome::Succeeded
                                                                                              : InstallOutcome::Failed;
            break;
        default:
            break;
    }
    return report;
}

}  // namespace Korvane::UpdateManager
