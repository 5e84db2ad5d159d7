/*
 * Renders the panel inside a document window and checks the result by its pixels. The fixture
 * builds the window afresh for each test, with a message and a progress of 0.42 already set. Each
 * test then takes a snapshot of the whole window, moves the bounds of the panel's parts into
 * window coordinates and looks there for expected colours or for ink, meaning pixels that differ
 * from a sampled background.
 */
#include "Contrast.h"
#include "Pixels.h"
#include "UpdaterCloseButton.h"
#include "UpdaterLookAndFeel.h"
#include "UpdaterPanel.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using Korvane::Testing::AnyPixel;
using Korvane::Updater::ContrastRatio;
using Korvane::Testing::EveryPixel;
using Korvane::Testing::InkBounds;
using Korvane::Testing::PumpMessagesUntil;
using Korvane::Testing::SaveScreenshotIfAsked;
using Korvane::Updater::UpdaterCloseButton;
using Korvane::Updater::UpdaterLookAndFeel;
using Korvane::Updater::UpdaterPanel;

const juce::Colour kForeground(0xff00bcfa);

// The panel in a document window on the (virtual) desktop, dressed as the updater
// dresses its window, with the look and feel as the process-wide default.
class PanelInWindowTest : public testing::Test {
protected:
    // The look and feel becomes the default before the window is built, so the window and its
    // title bar button are made under it. The panel gets its size before it is handed over,
    // because the window then fits itself around its content.
    PanelInWindowTest() {
        lookAndFeel_.setColour(juce::ProgressBar::foregroundColourId, kForeground);
        juce::LookAndFeel::setDefaultLookAndFeel(&lookAndFeel_);
        window_ = std::make_unique<juce::DocumentWindow>("Auto Update", juce::Colour(0xffd3d3d3),
                                                         juce::DocumentWindow::closeButton, true);
        window_->setBackgroundColour(juce::Colour(0xfff7f7f7));
        window_->setUsingNativeTitleBar(false);
        window_->setTitleBarHeight(46);
        window_->setTitleBarTextCentred(true);
        panel_ = new UpdaterPanel("main", nullptr, nullptr);
        panel_->setSize(500, 120);
        panel_->SetMessage("Downloading latest version...");
        panel_->SetProgress(0.42);
        window_->setContentOwned(panel_, true);
        window_->setVisible(true);
    }
    ~PanelInWindowTest() override {
        // The window goes first, and the panel with it, so panel_ must not be used from here on.
        // The default is then put back to JUCE's own, before the member lookAndFeel_ is destroyed
        // and would leave the default pointing at a dead object.
        window_.reset();
        juce::LookAndFeel::setDefaultLookAndFeel(nullptr);
    }

    UpdaterLookAndFeel lookAndFeel_;
    std::unique_ptr<juce::DocumentWindow> window_;
    UpdaterPanel* panel_ = nullptr;  // owned by the window
};

TEST_F(PanelInWindowTest, DrawsTitleCloseButtonMessageAndProgress) {
    ASSERT_TRUE(window_->isOnDesktop());
    auto* close = dynamic_cast<UpdaterCloseButton*>(window_->getCloseButton());
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(close->isShowing());

    // The bar shows its value from the first paint on.
    const juce::Rectangle<int> bar = panel_->Bar().getBoundsInParent() + panel_->getPosition();
    // The bar is 450 wide in a panel of 500, so 189 columns are filled. The wait below looks at
    // the last of them, offset 188; offset 189 is the first that must not have the foreground
    // colour.
    const int filled = static_cast<int>(450 * 0.42);
    juce::Image image;
    ASSERT_TRUE(PumpMessagesUntil([&] {
        image = window_->createComponentSnapshot(window_->getLocalBounds());
        return image.getPixelAt(bar.getX() + filled - 1, bar.getY() + 1) == kForeground;
    }));
    SaveScreenshotIfAsked(image, "updater-panel.png");

    EXPECT_EQ(window_->getTitleBarHeight(), 46);
    EXPECT_EQ(panel_->getBounds().getHeight(), 120);
    // Measured from the top of the title bar, not of the window, so a window border does not
    // count.
    EXPECT_EQ(panel_->getY() - window_->getTitleBarArea().getY(), 46);
    // Only the top two rows are compared, where a text centred in the 40 px high bar does not
    // reach.
    EXPECT_TRUE(EveryPixel(image, bar.withWidth(filled).withHeight(2),
                           [](juce::Colour p) { return p == kForeground; }));
    EXPECT_FALSE(AnyPixel(image, bar.withLeft(bar.getX() + filled).withHeight(2),
                          [](juce::Colour p) { return p == kForeground; }));
    // The percentage over the unfilled part reaches a contrast of 4.5:1 with it.
    const juce::Rectangle<int> unfilled = bar.withLeft(bar.getX() + filled);
    const juce::Colour unfilledColour = image.getPixelAt(unfilled.getRight() - 1, unfilled.getY() + 1);
    ASSERT_FALSE(InkBounds(image, unfilledColour, unfilled).isEmpty());
    // 1.0 is the ratio of a colour with itself, the lowest there is. EveryPixel serves as a plain
    // loop here: the callback answers true so that the whole area is visited. The maximum counts
    // because the smoothed edges of the digits blend into the background and have less contrast
    // than their cores.
    double contrast = 1.0;
    EveryPixel(image, unfilled, [&](juce::Colour p) {
        contrast = std::max(contrast, ContrastRatio(p, unfilledColour));
        return true;
    });
    EXPECT_GE(contrast, 4.5);

    // Title centred on the window; message centred on the panel.
    const juce::Rectangle<int> titleBar = window_->getTitleBarArea();
    const juce::Colour titleFill = image.getPixelAt(titleBar.getX() + 2, titleBar.getY() + 2);
    // The right 60 px are left out so that the close button's cross does not count as part of the
    // title.
    const juce::Rectangle<int> title = InkBounds(image, titleFill, titleBar.withTrimmedRight(60));
    ASSERT_FALSE(title.isEmpty());
    EXPECT_NEAR(title.toFloat().getCentreX(), window_->getWidth() / 2.0f, 2.0f);

    const juce::Rectangle<int> labelArea = panel_->MessageLabel().getBoundsInParent() + panel_->getPosition();
    const juce::Colour panelFill = image.getPixelAt(labelArea.getX() + 2, labelArea.getY() + 2);
    const juce::Rectangle<int> message = InkBounds(image, panelFill, labelArea);
    ASSERT_FALSE(message.isEmpty());
    EXPECT_NEAR(message.toFloat().getCentreX(), labelArea.toFloat().getCentreX(), 2.0f);

    // The close button's cross, dark on the title bar, right of the title.
    const juce::Rectangle<int> closeArea = close->getBoundsInParent();
    EXPECT_GT(closeArea.getX(), title.getRight());
    EXPECT_TRUE(AnyPixel(image, closeArea, [](juce::Colour p) { return p == juce::Colour(0xff000000); }));
}

// Sets the state after a failed install by hand, without an installer. At 500x120 the buttons
// cover y 65 to 95 and the bar 55 to 95, so the buttons lie within the bar's area and the bar has
// to be hidden. The snapshot paints the components at once, so no message loop is needed.
TEST_F(PanelInWindowTest, InstallFailedShowsBothButtonsInsteadOfTheBar) {
    panel_->SetMessage("Install failed.");
    panel_->Bar().setVisible(false);
    panel_->LaunchInstallerButton().setVisible(true);
    panel_->QuitButton().setVisible(true);
    const juce::Image image = window_->createComponentSnapshot(window_->getLocalBounds());
    SaveScreenshotIfAsked(image, "updater-panel-install-failed.png");

    const juce::Colour barBackground = panel_->Bar().findColour(juce::ProgressBar::backgroundColourId);
    const juce::Rectangle<int> barArea = panel_->Bar().getBoundsInParent() + panel_->getPosition();
    EXPECT_FALSE(AnyPixel(image, barArea, [&](juce::Colour p) { return p == barBackground || p == kForeground; }));
    for (juce::TextButton* button : {&panel_->LaunchInstallerButton(), &panel_->QuitButton()}) {
        const juce::Rectangle<int> area = button->getBoundsInParent() + panel_->getPosition();
        // Five pixels in from the left edge, at half height, the fill shows clear of the corners
        // and the centred caption.
        EXPECT_EQ(image.getPixelAt(area.getX() + 5, area.getCentreY()), juce::Colour(0xff47464d))
            << button->getButtonText();
        EXPECT_TRUE(AnyPixel(image, area, [](juce::Colour p) { return p == juce::Colour(0xffffffff); }))
            << button->getButtonText();
    }
}

}  // namespace
