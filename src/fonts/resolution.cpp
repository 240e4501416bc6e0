#include "fonts/resolution.h"

#include <cmath>

namespace borvant::fonts {
namespace {

std::string size(int width, int height) {
    return std::to_string(width) + " * " + std::to_string(height);
}

}  // namespace

std::optional<std::map<std::string, std::string>> describeResolution(
    const std::vector<platform::Screen>& screens) {
    if (screens.empty()) return std::nullopt;
    const platform::Screen& screen = screens.front();  // the system's first, not the primary
    // Logical pixels are physical pixels × 96 ÷ the screen's DPI.
    int dpi = int(std::lround(screen.scale * 96));
    if (dpi <= 0) dpi = 96;
    std::map<std::string, std::string> result{
        {"rendering", size(screen.width * 96 / dpi, screen.height * 96 / dpi)},
        {"physical", size(screen.width, screen.height)},
    };
    if (screen.height >= 2160) result["tip"] = " (高清屏，建议选 ***黑体)";
    return result;
}

}  // namespace borvant::fonts
