/*
 * Lets GUI tests examine rendered images pixel by pixel and run the JUCE message loop while they
 * wait for a result. The image scans go row by row through `area`, whose right and bottom edges
 * are excluded.
 */
#include "Pixels.h"

#include <cstdlib>

namespace Korvane::Testing {

juce::Rectangle<int> InkBounds(const juce::Image& image, juce::Colour background, juce::Rectangle<int> area) {
    juce::Rectangle<int> bounds;
    bool found = false;
    for (int y = area.getY(); y < area.getBottom(); ++y) {
        for (int x = area.getX(); x < area.getRight(); ++x) {
            if (image.getPixelAt(x, y) == background) {
                continue;
            }
            // Differing pixels at (2, 3) and (5, 4) give bounds with x 2, y 3, width 4 and height
            // 2.
            const juce::Rectangle<int> pixel(x, y, 1, 1);
            bounds = found ? bounds.getUnion(pixel) : pixel;
            found = true;
        }
    }
    return bounds;
}

bool AnyPixel(const juce::Image& image, juce::Rectangle<int> area, const std::function<bool(juce::Colour)>& test) {
    for (int y = area.getY(); y < area.getBottom(); ++y) {
        for (int x = area.getX(); x < area.getRight(); ++x) {
            if (test(image.getPixelAt(x, y))) {
                return true;
            }
        }
    }
    return false;
}

bool EveryPixel(const juce::Image& image, juce::Rectangle<int> area, const std::function<bool(juce::Colour)>& test) {
    // Every pixel passes when none fails, so an empty area answers true here but false in
    // AnyPixel.
    return !AnyPixel(image, area, [&test](juce::Colour colour) { return !test(colour); });
}

bool PumpMessagesUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < deadline) {
        juce::MessageManager::getInstance()->runDispatchLoopUntil(10);
    }
    return done();
}

void SaveScreenshotIfAsked(const juce::Image& image, const std::string& name) {
    const char* folder = std::getenv("UPDATER_SCREENSHOT_DIR");
    if (folder == nullptr || *folder == '\0') {
        return;
    }
    // An absolute folder replaces the working directory here; a relative one is resolved against
    // it.
    const juce::File file = juce::File::getCurrentWorkingDirectory().getChildFile(folder).getChildFile(name);
    // FileOutputStream appends to an existing file, so an earlier screenshot has to go first.
    file.deleteFile();
    juce::FileOutputStream stream(file);
    juce::PNGImageFormat().writeImageToStream(image, stream);
}

}  // namespace Korvane::Testing
