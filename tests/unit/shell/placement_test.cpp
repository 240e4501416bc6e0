// The one rule for where the window may be, on its own: inside the work area, moved before
// it is made smaller, the minimum kept unless the work area is smaller still.
#include "shell/placement.h"

#include <gtest/gtest.h>

namespace borvant::shell {

void PrintTo(const Rect& r, std::ostream* out) { *out << r.x << "," << r.y << " " << r.width << "x" << r.height; }

namespace {

TEST(Placement, KeepsTheWindowInsideTheWorkArea) {
    const Size minimum{820, 525};
    struct Case {
        const char* what;
        Rect wanted, workArea, placed;
    };
    const Case cases[] = {
        {"inside: unchanged", {100, 50, 1240, 710}, {0, 0, 1600, 1000}, {100, 50, 1240, 710}},
        {"past the right and bottom edges: moved back, size kept", {273, 121, 1240, 710}, {0, 0, 1366, 768},
         {126, 58, 1240, 710}},
        {"past the left and top edges", {-300, -20, 820, 525}, {0, 0, 1366, 768}, {0, 0, 820, 525}},
        {"taller than the work area: as tall as it, at its top", {345, 126, 1860, 1065}, {0, 0, 1920, 1040},
         {60, 0, 1860, 1040}},
        {"wider and taller than the work area", {5, 5, 3000, 2000}, {0, 0, 1366, 728}, {0, 0, 1366, 728}},
        {"a work area that does not start at 0,0", {0, 0, 1240, 710}, {1920, 40, 1280, 680}, {1920, 40, 1240, 680}},
        {"a screen left of the primary one", {-100, 200, 1240, 710}, {-1280, 0, 1280, 1024}, {-1240, 200, 1240, 710}},
        {"a work area smaller than the minimum: the minimum gives way", {10, 10, 820, 525}, {0, 0, 800, 480},
         {0, 0, 800, 480}},
        {"asked below the minimum: raised to it", {0, 0, 300, 200}, {0, 0, 1366, 768}, {0, 0, 820, 525}},
        {"asked below the minimum on a small work area: as large as the work area", {0, 0, 300, 200}, {0, 0, 640, 480},
         {0, 0, 640, 480}},
        {"a work area with no room changes nothing", {3000, 3000, 1240, 710}, {0, 0, 0, 0}, {3000, 3000, 1240, 710}},
    };
    for (const Case& c : cases) EXPECT_EQ(keepInside(c.wanted, c.workArea, minimum), c.placed) << c.what;
}

TEST(Placement, TheMinimumGivesWayOnlyToASmallerWorkArea) {
    EXPECT_EQ(minimumWithin({820, 525}, {0, 0, 1366, 768}).width, 820);
    EXPECT_EQ(minimumWithin({820, 525}, {0, 0, 1366, 768}).height, 525);
    EXPECT_EQ(minimumWithin({820, 525}, {0, 0, 800, 480}).width, 800);
    EXPECT_EQ(minimumWithin({820, 525}, {0, 0, 800, 480}).height, 480);
    EXPECT_EQ(minimumWithin({820, 525}, {0, 0, 0, 0}).width, 820);
}

}  // namespace
}  // namespace borvant::shell
