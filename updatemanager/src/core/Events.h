#pragma once

#include "model/ProductKey.h"

namespace Korvane::UpdateManager {

// The set of products or their data changed as a whole.
struct ProductListChangedEvent {};

// Something about this product changed; read the product to see what.
struct ProductChangedEvent {
    ProductKey key;
};

// State of the product's running download; progress is a fraction, 100.0 on completion.
struct DownloadProgressEvent {
    ProductKey key;
    double progress = 0.0;
    bool finished = false;
    bool interrupted = false;
};

// An installer or uninstaller run of this product has ended.
struct InstallFinishedEvent {
    ProductKey key;
    bool succeeded = false;
    bool uninstall = false;
};

}  // namespace Korvane::UpdateManager
