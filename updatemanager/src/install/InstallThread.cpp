#include "install/InstallThread.h"

#include "Log.h"

#include <chrono>

namespace Korvane::UpdateManager {

namespace {

const char* const kChannel = "install";
constexpr std::chrono::milliseconds kIdlePoll(500);

}  // namespace

InstallThread::InstallThread() : worker_(&InstallThread::Run, this) {}

InstallThread::~InstallThread() {
    stop_.exchange(true);
    if (worker_.joinable()) {
        worker_.join();
    }
}

bool InstallThread::PushInstallCommand(Installer* command) {
    if (command == nullptr) {
        return false;
    }
    if (!commands_.Push(command)) {
        Log(kChannel, LOG_ERROR, "Installer command for ", command->installer_file.string(),
            " failed to be pushed in the queue.");
        return false;
    }
    return true;
}

Installer* InstallThread::PopCompleted() {
    Installer* command = nullptr;
    return completed_.Pop(command) ? command : nullptr;
}

void InstallThread::Run() {
    Log(kChannel, LOG_INFO, "Start install thread");
    while (!stop_.load()) {
        Installer* command = nullptr;
        if (!commands_.Pop(command)) {
            // Polling keeps both queues free of locks and condition variables.
            std::this_thread::sleep_for(kIdlePoll);
            continue;
        }
        if (command == nullptr) {
            continue;
        }
        Execute(*command);
        // A full completed queue drops the report; the command's status still tells.
        completed_.Push(command);
    }
}

void InstallThread::Execute(Installer& command) {
    switch (command.status.load()) {
        case ProductStatus::InstallInProgress:
            if (command.UseComponents()) {
                command.InstallComponents();
            } else {
                command.InstallProduct();
            }
            break;
        case ProductStatus::UninstallInProgress:
            if (RunUninstaller(command.uninstaller_file.string(), command.silent)) {
                command.status = ProductStatus::UninstallComplete;
            }
            break;
        default:
            break;
    }
}

}  // namespace Korvane::UpdateManager
