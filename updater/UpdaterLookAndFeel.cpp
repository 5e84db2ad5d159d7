/*
 * Draws the updater's title bars, progress bars and button backgrounds with plain fills, deriving
 * colours from the component's own background where none is set. JUCE calls these methods while
 * painting, except the button factory, which it calls when a document window sets up its title
 * bar. They keep no state between calls, so what is drawn depends on the arguments and the colours
 * set.
 */
#include "UpdaterLookAndFeel.h"

#include "Contrast.h"
#include "Lightened.h"
#include "UpdaterCloseButton.h"

#include <algorithm>

namespace Korvane::Updater {

namespace {

const juce::Colour kBlack(0xff000000);

}  // namespace

void UpdaterLookAndFeel::drawDocumentWindowTitleBar(juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                                    int /*titleSpaceX*/, int titleSpaceW, const juce::Image* icon,
                                                    bool /*drawTitleTextOnLeft*/) {
    const bool active = window.isActiveWindow();
    const juce::Colour background = window.getBackgroundColour();
    g.setColour(background.contrasting(active ? 0.05f : 0.02f));
    g.fillRect(0, 0, w, h);

    const juce::Font font(static_cast<float>(h) * 0.4f, juce::Font::bold);
    g.setFont(font);
    int textWidth = font.getStringWidth(window.getName());

    if (icon != nullptr && icon->getHeight() > 0) {
        const int iconHeight = static_cast<int>(font.getHeight());
        // Keeps the icon's proportions at the height of the text and adds 4 pixels. A 32 by 32
        // icon in a bar 30 high gets height 12 and width 32 * 12 / 32 + 4 = 16. The height check
        // above prevents a division by zero.
        const int iconWidth = icon->getWidth() * iconHeight / icon->getHeight() + 4;
        g.setOpacity(active ? 1.0f : 0.6f);
        g.drawImageWithin(*icon, 25, (h - iconHeight) / 2, iconWidth, iconHeight, juce::RectanglePlacement::centred,
                          false);
        // Icon and text together must fit the title space: with a text of 200, an icon of 16 and a
        // space of 180, the text keeps 164.
        textWidth = std::min(textWidth + iconWidth, titleSpaceW) - iconWidth;
    } else {
        textWidth = std::min(textWidth, titleSpaceW);
    }

    // A text colour set on the window or on this look wins; otherwise it is derived from the
    // background, with less contrast while the window is inactive.
    if (window.isColourSpecified(juce::DocumentWindow::textColourId) ||
        isColourSpecified(juce::DocumentWindow::textColourId)) {
        g.setColour(window.findColour(juce::DocumentWindow::textColourId));
    } else {
        g.setColour(background.contrasting(active ? 0.7f : 0.4f));
    }
    // Centred on the whole window, whatever space the buttons leave and whichever
    // side the window asks for.
    g.drawText(window.getName(), (w - textWidth) / 2, 0, textWidth, h, juce::Justification::centredLeft, true);
}

// The caller takes ownership of the returned button.
juce::Button* UpdaterLookAndFeel::createDocumentWindowButton(int buttonType) {
    if (buttonType != juce::DocumentWindow::closeButton) {
        return juce::LookAndFeel_V3::createDocumentWindowButton(buttonType);
    }
    // Relative to the unit square the cross is drawn in; the button scales the whole path, so the
    // bars thicken with it.
    const float thickness = 0.168f;
    juce::Path cross;
    cross.addLineSegment(juce::Line<float>(0.0f, 0.0f, 1.0f, 1.0f), thickness);
    cross.addLineSegment(juce::Line<float>(1.0f, 0.0f, 0.0f, 1.0f), thickness);
    return new UpdaterCloseButton("close", cross);
}

void UpdaterLookAndFeel::drawProgressBar(juce::Graphics& g, juce::ProgressBar& bar, int width, int height,
                                         double progress, const juce::String& textToShow) {
    g.fillAll(bar.findColour(juce::ProgressBar::backgroundColourId));

    // Written so that NaN, like every value not above 0, draws an empty bar.
    const double fraction = progress > 0.0 ? std::min(progress, 1.0) : 0.0;
    // A width of 250 at 0.5 fills 125 pixels. The same width is where the text changes colour
    // below.
    const int filledWidth = static_cast<int>(width * fraction);
    g.setColour(bar.findColour(juce::ProgressBar::foregroundColourId));
    g.fillRect(0, 0, filledWidth, height);

    if (textToShow.isEmpty()) {
        return;
    }
    g.setFont(juce::Font(static_cast<float>(height) * 0.45f, juce::Font::bold));
    // Both calls lay the text out over the whole bar and differ only in clip and colour, so a
    // letter crossing the fill's edge is drawn in two colours without shifting. The saved state
    // restores the clip; without it the second call would be confined to the first one's region.
    const auto drawClipped = [&](juce::Colour colour, int clipX, int clipWidth) {
        juce::Graphics::ScopedSaveState state(g);
        g.reduceClipRegion(clipX, 0, clipWidth, height);
        g.setColour(colour);
        g.drawText(textToShow, 0, 0, width, height, juce::Justification::centred, false);
    };
    drawClipped(kBlack, 0, filledWidth);
    drawClipped(TextColourOn(bar.findColour(juce::ProgressBar::backgroundColourId)), filledWidth,
                static_cast<int>(width * (1.0 - fraction)));
}

void UpdaterLookAndFeel::drawButtonBackground(juce::Graphics& g, juce::Button& button,
                                              const juce::Colour& backgroundColour,
                                              bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) {
    const juce::Colour fill = shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown
                                  ? Lightened(backgroundColour, 5.0f / 7.0f)
                                  : backgroundColour;
    // One pixel less, together with the 0.5 origin below, insets the outline by half a pixel on
    // each side. A button one pixel wide or high therefore has nothing left to fill.
    const float width = static_cast<float>(button.getWidth()) - 1.0f;
    const float height = static_cast<float>(button.getHeight()) - 1.0f;
    if (width <= 0.0f || height <= 0.0f) {
        return;
    }
    const bool flatLeft = button.isConnectedOnLeft();
    const bool flatRight = button.isConnectedOnRight();
    const bool flatTop = button.isConnectedOnTop();
    const bool flatBottom = button.isConnectedOnBottom();
    juce::Path outline;
    // A corner is rounded only if neither side meeting there is connected to a neighbour: a button
    // connected on its left alone has two square left corners and two round right ones.
    outline.addRoundedRectangle(0.5f, 0.5f, width, height, 4.0f, 4.0f, !(flatLeft || flatTop),
                                !(flatRight || flatTop), !(flatLeft || flatBottom), !(flatRight || flatBottom));
    g.setColour(fill);
    g.fillPath(outline);
}

}  // namespace Korvane::Updater
