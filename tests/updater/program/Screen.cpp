#include "Screen.h"

#include "ChildProcess.h"

#include <algorithm>
#include <map>
#include <sstream>

namespace Korvane::Testing {

std::uint32_t ScreenImage::Pixel(int x, int y) const {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x)) * 3;
    const auto byte = [&](std::size_t i) { return static_cast<std::uint32_t>(static_cast<unsigned char>(rgb[at + i])); };
    return byte(0) << 16 | byte(1) << 8 | byte(2);
}

ScreenImage CaptureScreen() {
    ChildProcess import("import", {"-window", "root", "-depth", "8", "ppm:-"});
    ScreenImage image;
    if (import.Wait(std::chrono::seconds(10)) != 0) {
        return image;
    }
    // Binary PPM: "P6", width, height, maximum value, one white-space byte, the pixels.
    std::istringstream ppm(import.Output());
    std::string magic;
    int maximum = 0;
    ppm >> magic >> image.width >> image.height >> maximum;
    ppm.get();
    const std::size_t size = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 3;
    if (!ppm || magic != "P6" || maximum != 255 || import.Output().size() - static_cast<std::size_t>(ppm.tellg()) != size) {
        return ScreenImage{};
    }
    image.rgb = import.Output().substr(static_cast<std::size_t>(ppm.tellg()));
    return image;
}

std::optional<ScreenArea> ColourBounds(const ScreenImage& image, const ScreenArea& area, std::uint32_t rgb) {
    int left = image.width, top = image.height, right = -1, bottom = -1;
    for (int y = std::max(area.y, 0); y < std::min(area.y + area.height, image.height); ++y) {
        for (int x = std::max(area.x, 0); x < std::min(area.x + area.width, image.width); ++x) {
            if (image.Pixel(x, y) == rgb) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0) {
        return std::nullopt;
    }
    return ScreenArea{left, top, right - left + 1, bottom - top + 1};
}

bool Uniform(const ScreenImage& image, const ScreenArea& area, std::uint32_t rgb) {
    for (int y = area.y; y < area.y + area.height; ++y) {
        for (int x = area.x; x < area.x + area.width; ++x) {
            if (x < 0 || y < 0 || x >= image.width || y >= image.height || image.Pixel(x, y) != rgb) {
                return false;
            }
        }
    }
    return true;
}

std::optional<ScreenArea> VisibleWindow(const std::string& title) {
    ChildProcess search("xdotool", {"search", "--onlyvisible", "--name", "^" + title + "$"});
    if (search.Wait(std::chrono::seconds(10)) != 0) {
        return std::nullopt;  // xdotool answers 1 when nothing matches
    }
    std::istringstream ids(search.Output());
    std::string id;
    if (!(ids >> id)) {
        return std::nullopt;
    }
    ChildProcess geometry("xdotool", {"getwindowgeometry", "--shell", id});
    if (geometry.Wait(std::chrono::seconds(10)) != 0) {
        return std::nullopt;
    }
    // Lines "X=..", "Y=..", "WIDTH=..", "HEIGHT=..".
    std::map<std::string, int> values;
    std::istringstream lines(geometry.Output());
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (equals != std::string::npos) {
            values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
        }
    }
    return ScreenArea{values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

bool MovePointerTo(int x, int y) {
    return RunProgram("xdotool", {"mousemove", "--sync", std::to_string(x), std::to_string(y)}) == 0;
}

bool ClickAtPointer() { return RunProgram("xdotool", {"click", "1"}) == 0; }

bool ClickAt(int x, int y) {
    return RunProgram("xdotool", {"mousemove", "--sync", std::to_string(x), std::to_string(y), "click", "1"}) == 0;
}

}  // namespace Korvane::Testing
