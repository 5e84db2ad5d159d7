#pragma once

#include "core/InstallerRoute.h"
#include "core/ProductDescription.h"
#include "download/BackgroundDownloader.h"
#include "install/Installer.h"
#include "model/ProductKey.h"

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace Korvane::UpdateManager {

// An installer being made from a fetched patch or compressed installer, on a task of
// its own. Destroying it stops the task and waits for it.
struct RouteDecoding {
    std::atomic<bool> stop{false};
    std::future<DecodedInstaller> result;

    RouteDecoding() = default;
    RouteDecoding(const RouteDecoding&) = delete;
    RouteDecoding& operator=(const RouteDecoding&) = delete;
    ~RouteDecoding() {
        stop = true;
        if (result.valid()) {
            result.wait();
        }
    }
};

// One row of the product table: the description, the install command with the live
// download and install state, and the downloader, which copies of the entry share.
struct ProductEntry {
    ProductDescription description;
    Installer installer;
    std::shared_ptr<BackgroundDownloader> downloader = std::make_shared<BackgroundDownloader>();
    // The running download went on from bytes already on disk.
    bool resumed = false;
    // A resumed download that did not verify was started again from its first byte: it
    // is done once.
    bool restarted = false;
    // The ways to the installer of the download under way (InstallerRoute) and the one
    // being tried; empty for component downloads and before a download is launched.
    std::vector<RouteStep> route;
    std::size_t route_step = 0;
    // The kind of the way the last download launched in this process takes (Whole for
    // components); kept once it has completed. Nothing before a launch.
    std::optional<RouteKind> route_taken;
    // The installer being made from the step's file, once that is fetched.
    std::shared_ptr<RouteDecoding> decoding;
};

// The update manager's products, by key.
using ProductTable = std::map<ProductKey, ProductEntry>;

}  // namespace Korvane::UpdateManager
