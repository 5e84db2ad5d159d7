/*
 * Checks an UpdaterPanel with no document window around it: where its parts lie at several sizes,
 * what it shows when new, how it decodes a message, which action a click runs and what its bar
 * paints. The first three tests read component state straight after a call. The last two depend on
 * a posted click and on repaints, so they run the message loop with PumpMessagesUntil until the
 * effect is seen.
 */
#include "Pixels.h"
#include "UpdaterPanel.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using Korvane::Testing::PumpMessagesUntil;
using Korvane::Updater::UpdaterPanel;
using Bounds = juce::Rectangle<int>;

// The expected rectangles follow from the size in whole pixels. The bar is min(40, h/2) high and
// ends 25 above the bottom: at 500x120 it starts at 120 - 25 - 40 = 55, at 400x70 at 70 - 25 - 35
// = 10. The buttons are centred on w/4 and 3w/4 and start 55 above the bottom; at width 502 the
// right one starts at 1506 / 4 - 55 = 321.
TEST(UpdaterPanelTest, Layout) {
    struct Case {
        int width, height;
        Bounds label, bar, launchInstaller, quit;
    };
    const Case cases[] = {
        {500, 120, {0, 0, 500, 60}, {25, 55, 450, 40}, {70, 65, 110, 30}, {320, 65, 110, 30}},
        {502, 121, {0, 0, 502, 60}, {25, 56, 452, 40}, {70, 66, 110, 30}, {321, 66, 110, 30}},  // 3w/4, not 3(w/4)
        {300, 80, {0, 0, 300, 40}, {25, 15, 250, 40}, {20, 25, 110, 30}, {170, 25, 110, 30}},
        {300, 79, {0, 0, 300, 39}, {25, 15, 250, 39}, {20, 24, 110, 30}, {170, 24, 110, 30}},   // below 80: bar h/2
        {400, 70, {0, 0, 400, 35}, {25, 10, 350, 35}, {45, 15, 110, 30}, {245, 15, 110, 30}},
    };
    // One panel goes through all the sizes, so a layout that kept something from the previous size
    // would fail in a later case.
    UpdaterPanel panel("main", nullptr, nullptr);
    for (const Case& c : cases) {
        panel.setSize(c.width, c.height);
        const std::string size = std::to_string(c.width) + "x" + std::to_string(c.height);
        EXPECT_EQ(panel.MessageLabel().getBounds(), c.label) << size;
        EXPECT_EQ(panel.Bar().getBounds(), c.bar) << size;
        EXPECT_EQ(panel.LaunchInstallerButton().getBounds(), c.launchInstaller) << size;
        EXPECT_EQ(panel.QuitButton().getBounds(), c.quit) << size;
        EXPECT_EQ(panel.MessageLabel().getFont().getHeight(), 20.0f) << size;
        EXPECT_FALSE(panel.MessageLabel().getFont().isBold()) << size;
    }
}

TEST(UpdaterPanelTest, StartsWithAnEmptyCentredMessageAndTheBarOnly) {
    UpdaterPanel panel("main", nullptr, nullptr);
    EXPECT_EQ(panel.getName(), "main");
    EXPECT_EQ(panel.Progress(), 0.0);
    EXPECT_EQ(panel.getNumChildComponents(), 4);

    juce::Label& label = panel.MessageLabel();
    EXPECT_EQ(label.getName(), "message");
    EXPECT_TRUE(label.getText().isEmpty());
    EXPECT_EQ(label.getJustificationType(), juce::Justification(juce::Justification::centred));
    EXPECT_TRUE(label.isVisible());
    EXPECT_TRUE(panel.Bar().isVisible());

    for (juce::TextButton* button : {&panel.LaunchInstallerButton(), &panel.QuitButton()}) {
        EXPECT_FALSE(button->isVisible()) << button->getButtonText();
        EXPECT_EQ(button->getParentComponent(), &panel);
        EXPECT_EQ(button->findColour(juce::TextButton::buttonColourId), juce::Colour(0xff47464d));
        EXPECT_EQ(button->findColour(juce::TextButton::textColourOffId), juce::Colour(0xffffffff));
        EXPECT_EQ(button->findColour(juce::TextButton::textColourOnId), juce::Colour(0xffffffff));
    }
    EXPECT_EQ(panel.LaunchInstallerButton().getButtonText(), "Launch Installer");
    EXPECT_EQ(panel.QuitButton().getButtonText(), "Quit");
}

TEST(UpdaterPanelTest, MessageIsTakenAsUtf8) {
    UpdaterPanel panel("main", nullptr, nullptr);
    // The accented letter takes two bytes and the dash three, so these 46 bytes must decode to 43
    // characters.
    const std::string message = "Mise \xc3\xa0 jour \xe2\x80\x94 Downloading latest version...";
    panel.SetMessage(message);
    EXPECT_EQ(panel.MessageLabel().getText().toStdString(), message);
    EXPECT_EQ(panel.MessageLabel().getText().length(), 43);
}

// A click, posted as JUCE posts it and delivered by the message loop, runs the
// clicked button's action and nothing else; a button without an action does nothing.
TEST(UpdaterPanelTest, EachButtonRunsOnlyItsOwnAction) {
    enum Which { LaunchInstaller, Quit };
    struct Case {
        Which clicked;
        bool withLaunchAction, withQuitAction;
        int expectedLaunches, expectedQuits;
    };
    const Case cases[] = {
        {LaunchInstaller, true, true, 1, 0},
        {Quit, true, true, 0, 1},
        {LaunchInstaller, false, true, 0, 0},
        {Quit, true, false, 0, 0},
    };
    for (const Case& c : cases) {
        int launches = 0;
        int quits = 0;
        std::function<void()> launchAction = [&launches] { ++launches; };
        std::function<void()> quitAction = [&quits] { ++quits; };
        UpdaterPanel panel("main", c.withLaunchAction ? launchAction : nullptr,
                           c.withQuitAction ? quitAction : nullptr);
        panel.setSize(500, 120);
        juce::TextButton& button = c.clicked == LaunchInstaller ? panel.LaunchInstallerButton() : panel.QuitButton();
        button.setVisible(true);

        bool delivered = false;
        // The listener hears of the click even if the button has no action, so the wait also ends
        // in the cases that expect no run. A count of zero then means that the click came and did
        // nothing, not that it is still under way.
        struct ClickSeen : juce::Button::Listener {
            explicit ClickSeen(bool& seen) : seen_(seen) {}
            void buttonClicked(juce::Button*) override { seen_ = true; }
            bool& seen_;
        } seen(delivered);
        button.addListener(&seen);
        button.triggerClick();
        ASSERT_TRUE(PumpMessagesUntil([&delivered] { return delivered; })) << "click never delivered";
        button.removeListener(&seen);

        EXPECT_EQ(launches, c.expectedLaunches) << button.getButtonText();
        EXPECT_EQ(quits, c.expectedQuits) << button.getButtonText();
    }
}

}  // namespace

// On the desktop, each new value reaches the screen with its text, with no timer of the
// bar's own: the look and feel records what the window's real paints draw.
TEST(UpdaterPanelTest, BarOnScreenFollowsEachNewValue) {
    struct Recorder : juce::LookAndFeel_V4 {
        void drawProgressBar(juce::Graphics&, juce::ProgressBar&, int, int, double progress,
                             const juce::String& text) override {
            drawn = progress;
            drawnText = text;
        }
        // No value in the table is -2.0, so the first wait cannot end before the bar was painted.
        double drawn = -2.0;
        juce::String drawnText;
    } recorder;
    UpdaterPanel panel("main", nullptr, nullptr);
    panel.setLookAndFeel(&recorder);
    panel.setSize(500, 120);
    panel.addToDesktop(0);
    panel.setVisible(true);

    // A new panel already stands at 0.0, so that value is a change only after another one. -1.0
    // lies outside 0 to 1 and is drawn without a percentage.
    const struct {
        double value;
        const char* text;
    } values[] = {{0.25, "25%"}, {0.754, "75%"}, {1.0, "100%"}, {-1.0, ""}, {0.0, "0%"}};
    for (const auto& v : values) {
        panel.SetProgress(v.value);
        // The value and the text are recorded in the same paint, so once the value matches, the
        // text belongs to it.
        EXPECT_TRUE(PumpMessagesUntil([&] { return recorder.drawn == v.value; })) << v.value;
        EXPECT_EQ(recorder.drawnText, v.text) << v.value;
    }
    panel.removeFromDesktop();
    // Detached while the recorder still exists, since JUCE does not allow a look and feel to be
    // deleted while a component refers to it.
    panel.setLookAndFeel(nullptr);
}
