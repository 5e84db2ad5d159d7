#pragma once

#include "core/ProductDescription.h"
#include "download/BackgroundDownloader.h"
#include "install/Installer.h"
#include "model/ProductKey.h"

#include <map>
#include <memory>

namespace Korvane::UpdateManager {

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
};

// The update manager's products, by key.
using ProductTable = std::map<ProductKey, ProductEntry>;

}  // namespace Korvane::UpdateManager
