#include "shell/placement.h"

#include <algorithm>

namespace borvant::shell {
namespace {

// One axis: the length fits the room, then the start moves in so that the end does too.
void fit(int& start, int& length, int roomStart, int roomLength, int least) {
    length = std::min(std::max(length, std::min(least, roomLength)), roomLength);
    start = std::clamp(start, roomStart, roomStart + roomLength - length);
}

}  // namespace

bool operator==(const Rect& a, const Rect& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

Size minimumWithin(Size minimum, const Rect& workArea) {
    if (workArea.width <= 0 || workArea.height <= 0) return minimum;
    return {std::min(minimum.width, workArea.width), std::min(minimum.height, workArea.height)};
}

Rect keepInside(const Rect& wanted, const Rect& workArea, Size minimum) {
    if (workArea.width <= 0 || workArea.height <= 0) return wanted;
    Rect placed = wanted;
    fit(placed.x, placed.width, workArea.x, workArea.width, minimum.width);
    fit(placed.y, placed.height, workArea.y, workArea.height, minimum.height);
    return placed;
}

}  // namespace borvant::shell
