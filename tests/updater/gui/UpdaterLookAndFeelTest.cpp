/*
 * Draws the updater's progress bar, buttons, close cross and title bar into off-screen images and
 * checks their pixels. A test sets a state, renders either by calling the look and feel directly
 * or by taking a component snapshot, then tests areas with EveryPixel and AnyPixel or measures the
 * drawn shape with InkBounds. The colour helpers are also checked alone against worked values. A
 * look and feel must outlive the components using it, so it is declared before them and detached
 * from them at the end.
 */
#include "Contrast.h"
#include "Lightened.h"
#include "Pixels.h"
#include "UpdaterCloseButton.h"
#include "UpdaterLookAndFeel.h"
#include "UpdaterPanel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace {

using Korvane::Testing::AnyPixel;
using Korvane::Testing::EveryPixel;
using Korvane::Testing::InkBounds;
using Korvane::Updater::ContrastRatio;
using Korvane::Updater::Lightened;
using Korvane::Updater::TextColourOn;
using Korvane::Updater::UpdaterCloseButton;
using Korvane::Updater::UpdaterLookAndFeel;
using Korvane::Updater::UpdaterPanel;

const juce::Colour kForeground(0xff00bcfa);
const juce::Colour kBlack(0xff000000);
const juce::Colour kWhite(0xffffffff);

// The look and feel as the application sets it up, and a progress bar that uses it.
class ProgressBarLookTest : public testing::Test {
protected:
    ProgressBarLookTest() {
        lookAndFeel_.setColour(juce::ProgressBar::foregroundColourId, kForeground);
        bar_.setLookAndFeel(&lookAndFeel_);
        bar_.setSize(450, 40);
        // Read after the look and feel is attached, because findColour falls back to it when the
        // bar has no colour of its own.
        background_ = bar_.findColour(juce::ProgressBar::backgroundColourId);
    }
    ~ProgressBarLookTest() override { bar_.setLookAndFeel(nullptr); }

    // Calls the look and feel directly, so the progress and text are exactly those passed in, and
    // neither value_ nor the bar's own timer plays a part. The image starts out transparent, so an
    // area left unpainted matches neither bar colour.
    juce::Image Draw(double progress, const juce::String& text) {
        juce::Image image(juce::Image::ARGB, 450, 40, true);
        juce::Graphics g(image);
        lookAndFeel_.drawProgressBar(g, bar_, 450, 40, progress, text);
        return image;
    }

    UpdaterLookAndFeel lookAndFeel_;
    // The progress bar keeps a reference to this value, so it has to be declared before bar_.
    double value_ = 0.0;
    juce::ProgressBar bar_{value_};
    juce::Colour background_;
};

TEST_F(ProgressBarLookTest, FillsTheFractionOfTheWidth) {
    struct Case {
        double progress;
        int filled;
    };
    // The filled width is rounded down: 0.3333 * 450 = 149.985 gives 149. Values beyond the range
    // are clamped, so 1.7 fills all 450 pixels and -1.0 none, and NaN counts as no progress.
    const Case cases[] = {
        {0.5, 225}, {0.3333, 149}, {0.0, 0}, {1.0, 450}, {1.7, 450},
        {-1.0, 0},  {std::numeric_limits<double>::quiet_NaN(), 0},
    };
    // With equal colours the checks below would pass wherever the fill ended.
    ASSERT_NE(background_, kForeground);
    for (const Case& c : cases) {
        const juce::Image image = Draw(c.progress, "");
        const juce::Rectangle<int> all(0, 0, 450, 40);
        EXPECT_TRUE(EveryPixel(image, all.withWidth(c.filled), [](juce::Colour p) { return p == kForeground; }))
            << c.progress;
        // withLeft keeps the right edge, so this area starts exactly where the filled one stops: a
        // boundary one pixel off fails one of the two checks.
        EXPECT_TRUE(EveryPixel(image, all.withLeft(c.filled), [this](juce::Colour p) { return p == background_; }))
            << c.progress;
    }
}

TEST_F(ProgressBarLookTest, PercentageIsBlackOverTheFillAndReadableOverTheRest) {
    const juce::Image image = Draw(0.5, "50%");
    const juce::Rectangle<int> all(0, 0, 450, 40);
    const juce::Rectangle<int> filled = all.withWidth(225);
    const juce::Rectangle<int> rest = all.withLeft(225);
    // The text straddles the boundary at 225, so each half is measured against its own ground
    // colour and the two results are joined. Measured against one colour, the whole other half
    // would count as ink.
    const juce::Rectangle<int> text = InkBounds(image, kForeground, filled).getUnion(InkBounds(image, background_, rest));
    ASSERT_FALSE(text.isEmpty());
    EXPECT_LT(text.getX(), 225);
    EXPECT_GT(text.getRight(), 225);
    EXPECT_NEAR(text.getCentreX(), 225, 3);
    EXPECT_NEAR(text.getCentreY(), 20, 3);
    // The expected height is 0.45 * 40 * 0.75 = 13.5 pixels, give or take 4.
    EXPECT_NEAR(text.getHeight(), 0.45 * 40 * 0.75, 4);  // digits are about three quarters of the font height

    // Over the fill only the foreground darkened toward black; over the (light) rest
    // only the background darkened toward black; black fully reached in both.
    EXPECT_TRUE(EveryPixel(image, filled, [](juce::Colour p) {
        // Smoothed glyph edges mix the ground colour with black, so no channel may rise above the
        // ground's. White or tinted text would raise at least one.
        return p.getRed() <= kForeground.getRed() && p.getGreen() <= kForeground.getGreen() &&
               p.getBlue() <= kForeground.getBlue();
    }));
    EXPECT_TRUE(AnyPixel(image, filled, [](juce::Colour p) { return p == kBlack; }));
    EXPECT_TRUE(EveryPixel(image, rest, [this](juce::Colour p) {
        return p.getRed() <= background_.getRed() && p.getGreen() <= background_.getGreen() &&
               p.getBlue() <= background_.getBlue();
    }));
    EXPECT_TRUE(AnyPixel(image, rest, [](juce::Colour p) { return p == kBlack; }));
}

// The text over the unfilled part takes black or white, whichever contrasts more with
// the bar's background, so it reaches at least 4.5:1 on any background.
TEST_F(ProgressBarLookTest, PercentageOverTheRestContrastsWithAnyBackground) {
    // For any opaque colour the contrast with black times the contrast with white is 21, so the
    // better of the two is at least the square root of 21, about 4.58. The grey 777777 lies close
    // to that limit: white reaches only 4.48 on it, black about 4.69.
    for (const juce::Colour background : {juce::Colour(0xffeeeeee), juce::Colour(0xff202020),
                                          juce::Colour(0xff777777), juce::Colour(0xff0000ff)}) {
        bar_.setColour(juce::ProgressBar::backgroundColourId, background);
        const juce::Image image = Draw(0.1, "10%");
        // Progress 0.1 fills 45 of the 450 pixels, which leaves the centred text wholly in this
        // area.
        const juce::Rectangle<int> rest(45, 0, 405, 40);
        double best = 1.0;
        // Used as a plain loop: returning true keeps the scan going to the last pixel, and the
        // result is ignored. The maximum picks out the solid core of the glyphs, since their
        // smoothed edges contrast less.
        EveryPixel(image, rest, [&](juce::Colour p) {
            best = std::max(best, ContrastRatio(p, background));
            return true;
        });
        EXPECT_GE(best, 4.5) << background.toDisplayString(true);
    }
}

TEST(ContrastTest, RatiosOfKnownPairs) {
    // The lighter luminance plus 0.05 is divided by the darker plus 0.05: 1.05 / 0.05 = 21.
    // Swapping the arguments must not change the result.
    EXPECT_NEAR(ContrastRatio(kBlack, kWhite), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(kWhite, kBlack), 21.0, 1e-9);
    EXPECT_NEAR(ContrastRatio(juce::Colour(0xff777777), kWhite), 4.48, 0.01);
    EXPECT_NEAR(ContrastRatio(kWhite, juce::Colour(0xffeeeeee)), 1.16, 0.01);
    EXPECT_EQ(TextColourOn(juce::Colour(0xffeeeeee)), kBlack);
    // Pure blue has a luminance of only about 0.07, so white contrasts with it at about 8.6 and
    // black at about 2.4.
    EXPECT_EQ(TextColourOn(juce::Colour(0xff0000ff)), kWhite);
}

TEST_F(ProgressBarLookTest, NegativeProgressDrawsTheBackgroundOnly) {
    // JUCE passes no text for a value outside 0..1.
    const juce::Image image = Draw(-1.0, "");
    // JUCE treats a value outside 0..1 as progress of unknown length, for which its stock look
    // draws an animation. Here the bar must stay plain.
    EXPECT_TRUE(EveryPixel(image, {0, 0, 450, 40}, [this](juce::Colour p) { return p == background_; }));
}

TEST(LightenedTest, MovesEachChannelTowardWhiteAndKeepsAlpha) {
    struct Case {
        juce::Colour colour;
        float factor;
        juce::Colour expected;
    };
    // The factor scales each channel's distance from white, so 1 leaves the colour alone and 0
    // gives white. Results are cut down, not rounded: 95.6 becomes 95 (5f) and 127.9 becomes 127
    // (7f).
    const Case cases[] = {
        {juce::Colour(0xff000000), 0.625f, juce::Colour(0xff5f5f5f)},       // 255 - 255 * 0.625 = 95.6
        {juce::Colour(0xff47464d), 5.0f / 7.0f, juce::Colour(0xff7b7a7f)},  // 123.6, 122.9, 127.9
        {juce::Colour(0x80102030), 1.0f, juce::Colour(0x80102030)},
        {juce::Colour(0x40102030), 0.0f, juce::Colour(0x40ffffff)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Lightened(c.colour, c.factor), c.expected);
    }
}

// The panel's own button, drawn by the look and feel in each state.
TEST(ButtonLookTest, HoveredAndPressedAreLighter) {
    struct Case {
        juce::Button::ButtonState state;
        juce::Colour expected;
    };
    // The lighter colour is the normal one passed through Lightened with 5/7, as worked out in
    // LightenedTest.
    const Case cases[] = {
        {juce::Button::buttonNormal, juce::Colour(0xff47464d)},
        {juce::Button::buttonOver, juce::Colour(0xff7b7a7f)},
        {juce::Button::buttonDown, juce::Colour(0xff7b7a7f)},
    };
    UpdaterLookAndFeel lookAndFeel;
    UpdaterPanel panel("main", nullptr, nullptr);
    // Set on the panel only: a JUCE component without a look and feel of its own takes its
    // parent's, which is how the button gets it.
    panel.setLookAndFeel(&lookAndFeel);
    panel.setSize(500, 120);
    juce::TextButton& quit = panel.QuitButton();
    // Comes before the states are forced, because a JUCE button works out its state afresh when
    // its visibility changes.
    quit.setVisible(true);
    for (const Case& c : cases) {
        quit.setState(c.state);
        const juce::Image image = quit.createComponentSnapshot(quit.getLocalBounds());
        // Left of the centred text, and its whole height: flat, no gradient.
        EXPECT_TRUE(EveryPixel(image, {4, 4, 10, 22}, [&c](juce::Colour p) { return p == c.expected; }))
            << "state " << c.state;
        EXPECT_TRUE(AnyPixel(image, {40, 5, 30, 20}, [](juce::Colour p) { return p == kWhite; }))
            << "white text, state " << c.state;
    }
    panel.setLookAndFeel(nullptr);
}

TEST(ButtonLookTest, CornersAreRoundedUnlessConnected) {
    struct Case {
        int connectedEdges;
        bool topLeftFlat, topRightFlat, bottomLeftFlat, bottomRightFlat;
    };
    // A corner is square when either of the two edges meeting there is connected. Right and bottom
    // together therefore leave only the top left one round.
    const Case cases[] = {
        {0, false, false, false, false},
        {juce::Button::ConnectedOnLeft, true, false, true, false},
        {juce::Button::ConnectedOnTop, true, true, false, false},
        {juce::Button::ConnectedOnRight | juce::Button::ConnectedOnBottom, false, true, true, true},
    };
    UpdaterLookAndFeel lookAndFeel;
    juce::TextButton button("Quit");
    button.setLookAndFeel(&lookAndFeel);
    button.setColour(juce::TextButton::buttonColourId, juce::Colour(0xff47464d));
    button.setSize(110, 30);
    for (const Case& c : cases) {
        button.setConnectedEdges(c.connectedEdges);
        const juce::Image image = button.createComponentSnapshot(button.getLocalBounds());
        const auto opaque = [&image](int x, int y) { return image.getPixelAt(x, y).getAlpha() == 255; };
        // One pixel in from each corner: inside a square corner, outside a radius of 4.
        EXPECT_EQ(opaque(1, 1), c.topLeftFlat) << c.connectedEdges;
        EXPECT_EQ(opaque(108, 1), c.topRightFlat) << c.connectedEdges;
        EXPECT_EQ(opaque(1, 28), c.bottomLeftFlat) << c.connectedEdges;
        EXPECT_EQ(opaque(108, 28), c.bottomRightFlat) << c.connectedEdges;
        // Taken halfway down the left side, away from the corners, so the same value holds whether
        // or not that side is connected.
        EXPECT_NEAR(image.getPixelAt(0, 15).getAlpha(), 128, 2) << "edge half covered: inset by half a pixel";
    }
    button.setLookAndFeel(nullptr);
}

TEST(CloseButtonLookTest, CreatedForTheCloseTypeOnly) {
    UpdaterLookAndFeel lookAndFeel;
    // The caller owns the button that is returned, hence the unique_ptr.
    std::unique_ptr<juce::Button> close(lookAndFeel.createDocumentWindowButton(juce::DocumentWindow::closeButton));
    ASSERT_NE(dynamic_cast<UpdaterCloseButton*>(close.get()), nullptr);
    EXPECT_EQ(close->getName(), "close");
    // The other types must still yield a button, just not one of the updater's own class.
    for (int type : {juce::DocumentWindow::minimiseButton, juce::DocumentWindow::maximiseButton}) {
        std::unique_ptr<juce::Button> other(lookAndFeel.createDocumentWindowButton(type));
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(dynamic_cast<UpdaterCloseButton*>(other.get()), nullptr) << type;
    }
}

TEST(CloseButtonLookTest, CrossIsGreyUnderTheMouseAndSmallerWhenPressed) {
    struct Case {
        juce::Button::ButtonState state;
        juce::Colour colour;
        float side;  // of the square the cross is fitted into, for a 40 x 46 button
    };
    // The sides come to 14.3 pixels, and 13.2 when pressed. The pressed case has to follow an
    // unpressed one, because its width is compared with that of the case before.
    const Case cases[] = {
        {juce::Button::buttonNormal, juce::Colour(0xff000000), 0.715f * 20},
        {juce::Button::buttonOver, juce::Colour(0xff5f5f5f), 0.715f * 20},
        {juce::Button::buttonDown, juce::Colour(0xff5f5f5f), 0.66f * 20},
    };
    UpdaterLookAndFeel lookAndFeel;
    std::unique_ptr<juce::Button> close(lookAndFeel.createDocumentWindowButton(juce::DocumentWindow::closeButton));
    close->setSize(40, 46);
    int previousWidth = 0;
    for (const Case& c : cases) {
        close->setState(c.state);
        const juce::Image image = close->createComponentSnapshot(close->getLocalBounds());
        // The snapshot has a transparent ground, so whatever the button paints counts as ink. A
        // painted button background would make the bounds far larger than the cross.
        const juce::Rectangle<int> cross = InkBounds(image, juce::Colours::transparentBlack, {0, 0, 40, 46});
        // Pixel (20, 23) is the middle of the 40 x 46 button, where the strokes meet, so it shows
        // the pure colour without smoothing.
        EXPECT_EQ(image.getPixelAt(20, 23), c.colour) << "centre, state " << c.state;
        EXPECT_NEAR(cross.getWidth(), c.side, 2.0) << "state " << c.state;
        EXPECT_EQ(cross.getWidth(), cross.getHeight()) << "state " << c.state;
        EXPECT_NEAR(cross.toFloat().getCentreX(), 20.0f, 0.5f) << "state " << c.state;
        EXPECT_NEAR(cross.toFloat().getCentreY(), 23.0f, 0.5f) << "state " << c.state;
        // The tolerance of 2 above is wider than the 1.1 pixels between the two sides, so only
        // this strict comparison proves that the cross shrinks.
        if (c.state == juce::Button::buttonDown) {
            EXPECT_LT(cross.getWidth(), previousWidth);
        }
        previousWidth = cross.getWidth();
    }
}

// A title bar drawn for a window that is not on the desktop (inactive), on its own image.
class TitleBarLookTest : public testing::Test {
protected:
    TitleBarLookTest() { window_.setLookAndFeel(&lookAndFeel_); }
    ~TitleBarLookTest() override { window_.setLookAndFeel(nullptr); }

    // The title is passed through the window's name, from which the title bar takes its text. The
    // null icon leaves the title as the only thing drawn on the fill.
    juce::Image Draw(const juce::String& title, int titleSpaceX, int titleSpaceWidth, bool onLeft) {
        window_.setName(title);
        juce::Image image(juce::Image::ARGB, kWidth, kHeight, true);
        juce::Graphics g(image);
        lookAndFeel_.drawDocumentWindowTitleBar(window_, g, kWidth, kHeight, titleSpaceX, titleSpaceWidth, nullptr,
                                                onLeft);
        return image;
    }

    static constexpr int kWidth = 500;
    static constexpr int kHeight = 46;
    UpdaterLookAndFeel lookAndFeel_;
    juce::DocumentWindow window_{"", juce::Colour(0xfff7f7f7), juce::DocumentWindow::closeButton, false};
};

TEST_F(TitleBarLookTest, FlatFillAndTitleCentredOnTheWindow) {
    struct Case {
        int titleSpaceX, titleSpaceWidth;
        bool onLeft;
    };
    // The spaces have their middles at 229, 290 and 125, yet the title must be centred on 250, the
    // middle of the window. A title centred in its space would miss by at least 21 pixels, far
    // beyond the tolerance of 2.
    const Case cases[] = {{4, 450, false}, {4, 450, true}, {100, 380, true}, {0, 250, false}};
    for (const Case& c : cases) {
        const juce::Image image = Draw("Auto Update", c.titleSpaceX, c.titleSpaceWidth, c.onLeft);
        // The corner pixel stands for the fill. The top and bottom 8 rows, which the title does
        // not reach, must match it exactly, which rules out a gradient or a border line.
        const juce::Colour fill = image.getPixelAt(0, 0);
        EXPECT_TRUE(EveryPixel(image, {0, 0, kWidth, 8}, [&fill](juce::Colour p) { return p == fill; }));
        EXPECT_TRUE(EveryPixel(image, {0, 38, kWidth, 8}, [&fill](juce::Colour p) { return p == fill; }));
        const juce::Rectangle<int> text = InkBounds(image, fill, {0, 0, kWidth, kHeight});
        ASSERT_FALSE(text.isEmpty());
        EXPECT_NEAR(text.toFloat().getCentreX(), kWidth / 2.0f, 2.0f) << c.titleSpaceX << " " << c.onLeft;
        EXPECT_NEAR(text.toFloat().getCentreY(), kHeight / 2.0f, 3.0f);
        EXPECT_TRUE(AnyPixel(image, text, [&fill](juce::Colour p) { return p.getBrightness() < fill.getBrightness() - 0.3f; }))
            << "dark text on the light bar";
    }
}

TEST_F(TitleBarLookTest, TooWideTitleEndsInAnEllipsisWithinTheCentredSpace) {
    const int space = 200;
    const juce::Image image = Draw("MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", 4, space, false);
    const juce::Colour fill = image.getPixelAt(0, 0);
    const juce::Rectangle<int> text = InkBounds(image, fill, {0, 0, kWidth, kHeight});
    ASSERT_FALSE(text.isEmpty());
    // The space passed in runs from 4 to 204, but only its width counts: centred on the window it
    // becomes 150 to 350.
    EXPECT_GE(text.getX(), (kWidth - space) / 2);
    EXPECT_LE(text.getRight(), (kWidth + space) / 2);
    // The text must also use nearly all of the space, so a title cut much shorter than needed
    // fails.
    EXPECT_GT(text.getWidth(), space - 30);

    // The last few columns hold the dots of the ellipsis: ink near the baseline only,
    // where a cut letter would reach up to the cap height.
    const juce::Rectangle<int> tail = InkBounds(image, fill, text.withLeft(text.getRight() - 4));
    const juce::Rectangle<int> letters = InkBounds(image, fill, text.withWidth(20));
    // If the capitals are 12 pixels high, for example, the tail may be at most 3.
    EXPECT_LT(tail.getHeight() * 3, letters.getHeight());
    // Both end on the baseline, so the low ink is at the foot of the line, as dots are, and not
    // halfway up like a dash.
    EXPECT_NEAR(tail.getBottom(), letters.getBottom(), 1);
}

}  // namespace
