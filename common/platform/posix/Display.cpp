#include "platform/Display.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

namespace Korvane::Platform {

bool DisplayAvailable() {
    // The library JUCE loads at run time; when it is missing the GUI cannot start either.
    // The handle stays open: the toolkit opens the same library next.
    void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (library == nullptr) {
        return false;
    }
    const auto openDisplay = reinterpret_cast<decltype(&XOpenDisplay)>(dlsym(library, "XOpenDisplay"));
    const auto closeDisplay = reinterpret_cast<decltype(&XCloseDisplay)>(dlsym(library, "XCloseDisplay"));
    if (openDisplay == nullptr || closeDisplay == nullptr) {
        return false;
    }
    ::Display* display = openDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    closeDisplay(display);
    return true;
}

bool BringWindowsToFront(std::int64_t) { return false; }

}  // namespace Korvane::Platform
