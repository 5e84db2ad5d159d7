#pragma once

#include <cstdint>

namespace Korvane::Platform {

// Whether the graphical display that the GUI toolkit will use can be opened. On X11
// systems: libX11 loads and XOpenDisplay succeeds for $DISPLAY (the connection is
// closed again). Windows always has a display.
bool DisplayAvailable();

// Brings the visible top-level windows of process `processId` to the front, restoring
// minimised ones: true when it had any. Windows: the system lets a process that the
// user just started hand the foreground on. X11: the windows that name the process
// (_NET_WM_PID) are raised, and the window manager is asked to activate them.
bool BringWindowsToFront(std::int64_t processId);

}  // namespace Korvane::Platform
