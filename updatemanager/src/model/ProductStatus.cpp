/*
 * Turns a status into its log text by using the enumerator's number as an index into a table, so
 * the order of the strings must follow the enumeration exactly.
 */
#include "model/ProductStatus.h"

#include <iterator>

namespace Korvane::UpdateManager {

std::string StatusName(ProductStatus status) {
    static const char* const names[] = {"unknown",
                                        "up-to-date",
                                        "update needed",
                                        "waiting for other downloads",
                                        "download in progress",
                                        "download paused",
                                        "download interrupted",
                                        "download error",
                                        "installer available",
                                        "installer start",
                                        "install in progress",
                                        "install complete",
                                        "uninstaller start",
                                        "uninstall in progress",
                                        "uninstall complete",
                                        "latest update doesn't support this OS",
                                        "error"};
    const auto value = static_cast<std::int32_t>(status);
    // The enumeration has a fixed underlying type and can hold any 32-bit number, for instance one
    // cast from stored data. The 17 names cover 0 to 16, so both -1 and 17 get the fallback
    // instead of reading outside the table.
    if (value < 0 || value >= static_cast<std::int32_t>(std::size(names))) {
        return "<error state unknown>";
    }
    return names[value];
}

}  // namespace Korvane::UpdateManager
