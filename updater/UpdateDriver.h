#pragma once

#include "RunOutcome.h"
#include "UpdateEngine.h"
#include "UpdateSnapshot.h"

#include <chrono>
#include <functional>
#include <iostream>
#include <optional>
#include <ostream>
#include <string>

namespace Korvane::Updater {

// Brings one product up to date through the engine, for the "Auto Update" window: adds
// the product, starts its download (going on from what an earlier run left), resumes a
// paused or broken download up to five times in a row, starts the silent install once
// the installer is verified (at once when an earlier run verified it),
// runs the installer with its own interface when asked to, and decides how the run
// ended and whether the product is started again. It keeps what the window is to show
// as one UpdateSnapshot.
// It never waits: a resume is asked for at the first periodic step after its wait has
// passed on its clock. The waits double (0.2, 0.4, 0.8, 1.6, 3.2 s), each with full
// random jitter (a share from 0 to 1 of it, drawn anew), so that clients that broke off
// together do not come back together.
// Statuses it has no rule for, and a product missing from the engine's table, are
// reported on `out` (one text each, without newline). Message thread only.
class UpdateDriver {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    // The share of a resume's wait that is waited: from 0 to 1.
    using Jitter = std::function<double()>;

    UpdateDriver(UpdateEngine& engine, const UpdateManager::ProductKey& key, std::ostream& out = std::cout,
                 Clock clock = [] { return std::chrono::steady_clock::now(); }, Jitter jitter = RandomJitter);

    // A share drawn uniformly from [0, 1) by a generator seeded from the system's random source.
    static double RandomJitter();

    // Adds the product (named by its SKU, with `installedVersion` installed: "0.0"
    // makes any published version an update) and starts its download, resuming what is
    // on disk, or its silent install when the download on disk is verified. Up to
    // date (no release newer than what is installed), nothing is downloaded (what is on
    // disk of the release is deleted): the snapshot says "Up to date." and is finished. False when the update cannot begin:
    // the product is missing, its status is Unknown, UnsupportedOS or Error, or the
    // download is refused; Record() then tells why. Changes the engine announces while
    // the product is being added are not acted upon.
    bool Start(const std::string& installedVersion = "0.0");
    // The periodic step (every 50 ms): the resume whose wait has passed, the engine's
    // steps, a "Launch Installer" whose refresh has been applied, then the product's
    // progress; an error fails the update, or after the silent install
    // shows "Install failed." with the buttons.
    void Tick();
    // The engine announced a change of the product: acts on its status.
    void ProductChanged();
    // The "Launch Installer" button: refreshes the product in the background and runs
    // the installer with its own interface at the first step after the answer is
    // applied. While the installer runs the launch is asked for at once (the engine
    // refuses it). A press while one waits for its refresh changes nothing.
    void LaunchInstaller();

    const UpdateSnapshot& Snapshot() const { return snapshot_; }
    // Whether a "Launch Installer" press waits for its refresh.
    bool LaunchPending() const { return launchPending_; }
    // Whether the product is to be started again when the updater ends: whenever it was
    // left whole, that is unless an installer asked for a restart to finish its install.
    // (Closed while the installer runs, the program ends without asking.)
    bool Relaunch() const { return Record().outcome != Outcome::InstalledRestartNeeded; }
    // How the run ended so far: its outcome (Cancelled while the update has not ended),
    // the step it was at, the release selected and the installer's exit code. The
    // caller adds the SKU, versions and times.
    RunRecord Record() const;
    // The installer file while the product's install runs; nothing otherwise.
    std::optional<std::string> RunningInstaller() const;

private:
    void LaunchSilentInstall();
    void ShowInstallFailed(const UpdateManager::ProductProgress& progress);
    // The update ended with `outcome`, "Update failed." unless it is a success.
    void Fail(Outcome outcome);
    // The update has ended with `outcome`.
    void End(Outcome outcome);
    void ProductMissing();
    // The product's progress, its status taken into the snapshot; nothing, after
    // ProductMissing, when the product is not in the table.
    std::optional<UpdateManager::ProductProgress> Look();
    // Runs the installer asked for by "Launch Installer" once its refresh is applied.
    void LaunchWhenRefreshed();

    UpdateEngine& engine_;
    const UpdateManager::ProductKey key_;
    std::ostream& out_;
    const Clock clock_;
    const Jitter jitter_;
    UpdateSnapshot snapshot_;
    bool listening_ = false;
    bool installLaunched_ = false;
    bool launchPending_ = false;
    std::optional<Outcome> outcome_;
    RunStep step_ = RunStep::Query;
    std::string selected_;
    std::optional<int> installerExitCode_;
    // Resumes asked for (or waited for) since the download was last seen running.
    int resumes_ = 0;
    // When the resume being waited for is due; nothing while none is.
    std::optional<std::chrono::steady_clock::time_point> resumeDue_;
};

}  // namespace Korvane::Updater
