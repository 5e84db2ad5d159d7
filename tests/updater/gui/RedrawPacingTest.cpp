/*
 * Checks that lowering the refresh rate listed for a display also slows the redrawing of windows.
 * The first test runs CapRefreshRates on a hand-made list, so no real screen affects it. The
 * second applies PaceWindowRedraws to the live desktop, then counts the vertical blank callbacks
 * of a window. That window must be made after the pacing.
 */
#include "Pixels.h"
#include "RedrawPacing.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace {

using Korvane::Testing::PumpMessagesUntil;
using Korvane::Updater::CapRefreshRates;
using Korvane::Updater::kMaxRedrawsPerSecond;
using Korvane::Updater::PaceWindowRedraws;

TEST(RedrawPacingTest, CapsEachDisplaysRate) {
    // An unreported rate becomes the cap, and a rate already under it, such as 12.5, is kept.
    const struct {
        std::optional<double> reported;
        double capped;
    } cases[] = {{std::nullopt, 20.0}, {60.0, 20.0}, {144.0, 20.0}, {20.0, 20.0}, {12.5, 12.5}};
    juce::Array<juce::Displays::Display> displays;
    for (const auto& c : cases) {
        juce::Displays::Display display;
        display.verticalFrequencyHz = c.reported;
        displays.add(display);
    }
    CapRefreshRates(displays, 20.0);
    for (int i = 0; i < displays.size(); ++i) {
        EXPECT_EQ(displays[i].verticalFrequencyHz, cases[i].capped) << i;
    }
}

// A window created after the pacing is redrawn at most kMaxRedrawsPerSecond times a
// second (timers never fire early, so the bound holds on a loaded machine too), and
// still redrawn.
TEST(RedrawPacingTest, WindowsCreatedAfterwardsAreRedrawnAtThePacedRate) {
    PaceWindowRedraws();
    for (const juce::Displays::Display& display : juce::Desktop::getInstance().getDisplays().displays) {
        ASSERT_TRUE(display.verticalFrequencyHz.has_value());
        EXPECT_LE(*display.verticalFrequencyHz, kMaxRedrawsPerSecond);
    }

    juce::Component window;
    window.setSize(200, 100);
    window.addToDesktop(0);
    window.setVisible(true);
    int ticks = 0;
    juce::VBlankAttachment attachment(&window, [&ticks] { ++ticks; });
    const auto start = std::chrono::steady_clock::now();
    // The condition is never true, so messages are pumped until the time runs out; the bound below
    // uses the measured time, since pumping can overrun.
    PumpMessagesUntil([] { return false; }, std::chrono::milliseconds(1000));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GT(ticks, 0);
    EXPECT_LE(ticks, seconds * kMaxRedrawsPerSecond + 2);
    window.removeFromDesktop();
}

}  // namespace
