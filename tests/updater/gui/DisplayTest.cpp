#include "Environment.h"
#include "platform/Display.h"

#include "WaitUntil.h"

#include <gtest/gtest.h>
// After gtest, whose names Xlib's macros (None, Bool) would replace.
#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <algorithm>
#include <chrono>

#include <cstdlib>
#include <optional>
#include <string>
#include <sys/stat.h>

namespace {

using Korvane::Testing::ScopedVariable;

// A local display number that no X server holds (none has its lock file).
std::string UnusedDisplay() {
    for (int number = 4242;; ++number) {
        struct stat info {};
        if (stat(("/tmp/.X" + std::to_string(number) + "-lock").c_str(), &info) != 0) {
            return ":" + std::to_string(number);
        }
    }
}

TEST(DisplayTest, AvailableOnTheTestServer) {
    ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the GUI tests run under xvfb-run";
    EXPECT_TRUE(Korvane::Platform::DisplayAvailable());
}

TEST(DisplayTest, UnavailableWithoutAReachableServer) {
    const std::optional<std::string> cases[] = {std::nullopt, std::string(), UnusedDisplay()};
    for (const auto& value : cases) {
        ScopedVariable display("DISPLAY", value);
        EXPECT_FALSE(Korvane::Platform::DisplayAvailable()) << "DISPLAY=" << value.value_or("(unset)");
    }
}

// The windows of the process named come to the front above other programs' windows;
// its hidden windows stay hidden; a process without windows has none brought forward.
TEST(DisplayTest, BringsTheWindowsOfTheProcessToTheFront) {
    ::Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    const ::Window root = DefaultRootWindow(display);
    const Atom pid = XInternAtom(display, "_NET_WM_PID", False);
    // Process ids of no process here: only the windows' property names them.
    const long ours = 4000001;
    const long theirs = 4000002;
    const auto window = [&](long process, bool shown) {
        const ::Window made = XCreateSimpleWindow(display, root, 10, 10, 100, 100, 0, 0, 0);
        XChangeProperty(display, made, pid, XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&process), 1);
        if (shown) {
            XMapWindow(display, made);
        }
        return made;
    };
    const ::Window shown = window(ours, true);
    const ::Window hidden = window(ours, false);
    const ::Window other = window(theirs, true);  // made last: on top
    XSync(display, False);
    // The place of `window` from the bottom of the root's stack.
    const auto place = [&](::Window wanted) {
        ::Window rootReturn = 0;
        ::Window parent = 0;
        ::Window* children = nullptr;
        unsigned int count = 0;
        XQueryTree(display, root, &rootReturn, &parent, &children, &count);
        const long index = std::find(children, children + count, wanted) - children;
        XFree(children);
        return index;
    };
    ASSERT_LT(place(shown), place(other));

    EXPECT_TRUE(Korvane::Platform::BringWindowsToFront(ours));
    EXPECT_TRUE(Korvane::Testing::WaitUntil([&] { return place(shown) > place(other); }, std::chrono::seconds(5)));
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, hidden, &attributes);
    EXPECT_EQ(attributes.map_state, IsUnmapped);
    EXPECT_FALSE(Korvane::Platform::BringWindowsToFront(4000003));
    EXPECT_FALSE(Korvane::Platform::BringWindowsToFront(0));

    for (const ::Window made : {shown, hidden, other}) {
        XDestroyWindow(display, made);
    }
    XCloseDisplay(display);
}

}  // namespace
