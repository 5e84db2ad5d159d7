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
#include <string>
#include <vector>

namespace Korvane::UpdateManager {

// Files being made from fetched patches or compressed files, one after the other on a
// task of their own: the installer, or components' files (`files`, their paths, in the
// order of the results). Destroying it stops the task and waits for it.
struct RouteDecoding {
    std::atomic<bool> stop{false};
    std::vector<std::string> files;
    std::future<std::vector<DecodedInstaller>> result;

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

// The ways to one component's file (ComponentRoute) in a component download and the
// one being tried. Once the component's file is whole and verified (made from a patch or
// compressed file, or downloaded), `made` with its MD5; `fetched` once the step's patch
// or compressed file is, before it is decoded. Neither is fetched again.
struct ComponentRouteState {
    std::vector<RouteStep> steps;
    std::size_t step = 0;
    bool fetched = false;
    bool made = false;
    std::string md5;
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
    // The same for each component of a component download, by the component's file.
    std::map<std::string, ComponentRouteState> component_routes;
    // The kind of the way the last download launched in this process takes (for
    // components, a patch when one takes a patch, else compressed when one takes its
    // compressed file); kept once it has completed. Nothing before a launch.
    std::optional<RouteKind> route_taken;
    // The installer, or the components' files, being made from the steps' files, once
    // those are fetched.
    std::shared_ptr<RouteDecoding> decoding;
};

// The update manager's products, by key.
using ProductTable = std::map<ProductKey, ProductEntry>;

}  // namespace Korvane::UpdateManager
