#pragma once

#include "model/ProductStatus.h"

#include <optional>
#include <string>

namespace Korvane::Updater {

// What the "Auto Update" window shows, as the update driver has decided it.
struct UpdateSnapshot {
    // The product's status as last read; Unknown before that and when the product is
    // missing from the engine's table.
    UpdateManager::ProductStatus status = UpdateManager::ProductStatus::Unknown;
    // The one-line message (UTF-8); empty before the update has begun.
    std::string message;
    // The bar's value: a fraction from 0 to 1, shown with its percentage; nothing
    // when unknown, shown as an empty bar without text.
    std::optional<double> progress = 0.0;
    bool barVisible = true;
    // "Launch Installer" and "Quit", shown in the bar's place once an install failed.
    bool buttonsVisible = false;
    // Whether the window stays above all others; dropped once the installer runs with
    // its own interface.
    bool alwaysOnTop = true;
    // The update has ended, completed or failed: the application is to quit.
    bool finished = false;
};

}  // namespace Korvane::Updater
