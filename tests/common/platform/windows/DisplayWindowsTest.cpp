#include "platform/Display.h"

#include <gtest/gtest.h>

#include <windows.h>

namespace {

using Korvane::Platform::BringWindowsToFront;

// The windows found are those of the process named: this test's own visible window,
// and none for a process id that no process has (ids are multiples of 4). It needs a
// display: scripts/test-windows runs it once more under Xvfb.
TEST(DisplayWindowsTest, BringsTheVisibleWindowsOfTheProcessNamed) {
    EXPECT_FALSE(BringWindowsToFront(GetCurrentProcessId())) << "no window yet";
    const HWND window = CreateWindowExW(0, L"STATIC", L"Auto Update", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr,
                                        nullptr, GetModuleHandleW(nullptr), nullptr);
    if (window == nullptr) {
        GTEST_SKIP() << "no display to make a window on";
    }
    ShowWindow(window, SW_SHOWMINIMIZED);
    EXPECT_TRUE(BringWindowsToFront(GetCurrentProcessId()));
    EXPECT_FALSE(IsIconic(window)) << "a minimised window is restored";
    EXPECT_FALSE(BringWindowsToFront(GetCurrentProcessId() + 1));
    DestroyWindow(window);
}

}  // namespace
