// Entry point of the GUI tests: JUCE's GUI is initialised once for the whole run.

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

// Last: Xlib defines macros (None, Bool, ...) that clash with the headers above.
#include <X11/Xlib.h>

namespace {

// On an X server without a window manager, JUCE's window set-up draws X errors (BadAtom
// for a window property no manager has announced) that Xlib's default handler answers
// by ending the process. A JUCE application installs a handler of its own; the tests
// are no JUCE application, so they install this one.
int IgnoreXError(Display*, XErrorEvent*) {
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    XSetErrorHandler(IgnoreXError);
    juce::ScopedJuceInitialiser_GUI gui;
    return RUN_ALL_TESTS();
}
