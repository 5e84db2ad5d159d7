#include "MappedWindows.h"

// Xlib defines macros (None, Bool, ...): included after everything else.
#include <X11/Xlib.h>

namespace Korvane::Testing {

struct MappedWindows::Connection {
    Display* display = nullptr;
};

MappedWindows::MappedWindows() : connection_(std::make_unique<Connection>()) {
    connection_->display = XOpenDisplay(nullptr);
    if (connection_->display != nullptr) {
        // Top-level windows are children of the root window: whoever watches the
        // root's structure hears of their mapping.
        XSelectInput(connection_->display, DefaultRootWindow(connection_->display), SubstructureNotifyMask);
        XSync(connection_->display, False);
    }
}

MappedWindows::~MappedWindows() {
    if (connection_->display != nullptr) {
        XCloseDisplay(connection_->display);
    }
}

int MappedWindows::Count() {
    Display* display = connection_->display;
    if (display == nullptr) {
        return -1;
    }
    XSync(display, False);  // every event the server has sent so far is now queued here
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        if (event.type == MapNotify) {
            ++count_;
        }
    }
    return count_;
}

}  // namespace Korvane::Testing
