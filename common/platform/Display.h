#pragma once

namespace Korvane::Platform {

// Whether the graphical display that the GUI toolkit will use can be opened. On X11
// systems: libX11 loads and XOpenDisplay succeeds for $DISPLAY (the connection is
// closed again). Windows always has a display.
bool DisplayAvailable();

}  // namespace Korvane::Platform
