/*
 * Raises the windows of a process. EnumWindows calls BringToFront for each top-level window, with
 * the WindowSearch on the caller's stack carrying the process id in and the result out.
 */
#include "platform/Display.h"

#include <windows.h>

namespace Korvane::Platform {

bool DisplayAvailable() {
    return true;
}

namespace {

struct WindowSearch {
    DWORD processId;
    bool found = false;
};

BOOL CALLBACK BringToFront(HWND window, LPARAM parameter) {
    WindowSearch& search = *reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Hidden windows and those owned by another window, such as dialogs, are passed over; TRUE
    // keeps the enumeration going.
    if (owner != search.processId || !IsWindowVisible(window) || GetWindow(window, GW_OWNER) != nullptr) {
        return TRUE;
    }
    if (IsIconic(window)) {
        ShowWindow(window, SW_RESTORE);
    }
    SetForegroundWindow(window);
    search.found = true;
    return TRUE;
}

}  // namespace

bool BringWindowsToFront(std::int64_t processId) {
    WindowSearch search{static_cast<DWORD>(processId)};
    EnumWindows(&BringToFront, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

}  // namespace Korvane::Platform
