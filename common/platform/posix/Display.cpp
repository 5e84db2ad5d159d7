#include "platform/Display.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <type_traits>

namespace Korvane::Platform {

namespace {

// The functions of libX11 used here, from the library JUCE loads at run time (the
// program does not link it); when it is missing the GUI cannot start either. The handle
// stays open: the toolkit opens the same library next.
struct X11 {
    decltype(&XOpenDisplay) openDisplay = nullptr;
    decltype(&XCloseDisplay) closeDisplay = nullptr;
    decltype(&XDefaultRootWindow) defaultRootWindow = nullptr;
    decltype(&XInternAtom) internAtom = nullptr;
    decltype(&XQueryTree) queryTree = nullptr;
    decltype(&XGetWindowProperty) getWindowProperty = nullptr;
    decltype(&XGetWindowAttributes) getWindowAttributes = nullptr;
    decltype(&XMapRaised) mapRaised = nullptr;
    decltype(&XSendEvent) sendEvent = nullptr;
    decltype(&XFlush) flush = nullptr;
    decltype(&XFree) free = nullptr;

    // Whether libX11 loaded with every function named above.
    bool Load() {
        void* library = dlopen("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (library == nullptr) {
            return false;
        }
        const auto find = [library](auto& function, const char* name) {
            function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
            return function != nullptr;
        };
        return find(openDisplay, "XOpenDisplay") && find(closeDisplay, "XCloseDisplay") &&
               find(defaultRootWindow, "XDefaultRootWindow") && find(internAtom, "XInternAtom") &&
               find(queryTree, "XQueryTree") && find(getWindowProperty, "XGetWindowProperty") &&
               find(getWindowAttributes, "XGetWindowAttributes") && find(mapRaised, "XMapRaised") &&
               find(sendEvent, "XSendEvent") && find(flush, "XFlush") && find(free, "XFree");
    }
};

// The first 32-bit value of `window`'s property `name` of type `type`; -1 when it has none.
long Cardinal(const X11& x, ::Display* display, ::Window window, Atom name, Atom type) {
    Atom actualType = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    long value = -1;
    if (x.getWindowProperty(display, window, name, 0, 1, False, type, &actualType, &format, &count, &after, &data) ==
            Success &&
        data != nullptr && format == 32 && count == 1) {
        value = *reinterpret_cast<long*>(data);
    }
    if (data != nullptr) {
        x.free(data);
    }
    return value;
}

// Looks through `window` and the windows below it, `depth` levels deep (top-level
// windows lie directly below the root, or below a window manager's frame), for those
// of process `processId` that are shown or minimised, and raises each one; whether
// it found any.
struct Atoms {
    Atom pid = None;
    Atom state = None;
    Atom active = None;
};

bool RaiseWindowsOf(const X11& x, ::Display* display, const Atoms& atoms, ::Window window, long processId,
                    int depth) {
    ::Window root = 0;
    ::Window parent = 0;
    ::Window* children = nullptr;
    unsigned int count = 0;
    if (x.queryTree(display, window, &root, &parent, &children, &count) == 0) {
        return false;
    }
    bool found = false;
    for (unsigned int i = 0; i < count; ++i) {
        const ::Window child = children[i];
        XWindowAttributes attributes{};
        if (Cardinal(x, display, child, atoms.pid, XA_CARDINAL) == processId &&
            x.getWindowAttributes(display, child, &attributes) != 0) {
            const bool minimised =
                atoms.state != None && Cardinal(x, display, child, atoms.state, atoms.state) == IconicState;
            if (attributes.map_state == IsViewable || minimised) {
                x.mapRaised(display, child);
                // A window manager decides what is active: ask it, as pagers do.
                XEvent event{};
                event.xclient.type = ClientMessage;
                event.xclient.window = child;
                event.xclient.message_type = atoms.active;
                event.xclient.format = 32;
                event.xclient.data.l[0] = 2;
                event.xclient.data.l[1] = CurrentTime;
                x.sendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &event);
                found = true;
                continue;
            }
        }
        if (depth > 1) {
            found = RaiseWindowsOf(x, display, atoms, child, processId, depth - 1) || found;
        }
    }
    if (children != nullptr) {
        x.free(children);
    }
    return found;
}

}  // namespace

bool DisplayAvailable() {
    X11 x;
    if (!x.Load()) {
        return false;
    }
    ::Display* display = x.openDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    x.closeDisplay(display);
    return true;
}

bool BringWindowsToFront(std::int64_t processId) {
    X11 x;
    if (processId <= 0 || !x.Load()) {
        return false;
    }
    ::Display* display = x.openDisplay(nullptr);
    if (display == nullptr) {
        return false;
    }
    const Atoms atoms{x.internAtom(display, "_NET_WM_PID", True), x.internAtom(display, "WM_STATE", True),
                      x.internAtom(display, "_NET_ACTIVE_WINDOW", False)};
    // No window names a process before some program has made the atom.
    const bool found = atoms.pid != None && RaiseWindowsOf(x, display, atoms, x.defaultRootWindow(display),
                                                           static_cast<long>(processId), 2);
    x.flush(display);
    x.closeDisplay(display);
    return found;
}

}  // namespace Korvane::Platform
