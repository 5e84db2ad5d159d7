#pragma once

#include "install/InstallThread.h"
#include "model/ProductKey.h"

#include <memory>
#include <optional>
#include <set>

namespace Korvane::UpdateManager {

// The update manager's side of the install thread: which products' commands are out
// on it, and the thread itself, started when the first command is queued or the
// first finished one asked for. Owner's thread only.
class InstallQueue {
public:
    // Hands a copy of `installer` to the install thread; false when its queue is full
    // (logged), the product's command then not being out.
    bool Push(const Installer& installer);
    // Whether the command of the product `key` is out on the install thread: pushed and
    // not yet taken back. Nothing may touch the product's command meanwhile.
    bool Holds(const ProductKey& key) const { return out_.count(key) != 0; }
    // The next finished command, its product no longer held; nothing when none has
    // finished.
    std::optional<CompletedInstall> PopCompleted();
    // Ends the install thread, waiting for the command being run; queued ones never run.
    void Stop() { thread_.reset(); }

private:
    InstallThread& Thread();

    std::set<ProductKey> out_;
    std::unique_ptr<InstallThread> thread_;
};

}  // namespace Korvane::UpdateManager
