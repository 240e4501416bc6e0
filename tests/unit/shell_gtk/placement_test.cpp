// The Linux program's window under openbox: moved towards the lower right and then grown by
// the 数据备份 tab, the whole window stays inside the work area the window manager publishes.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

#include "process_helpers.h"

namespace borvant::testing {
namespace {

using namespace std::chrono_literals;

std::string text(const Area& a) {
    return std::to_string(a.x) + "," + std::to_string(a.y) + " " + std::to_string(a.width) + "x" + std::to_string(a.height);
}

// The desktop's work area as the window manager publishes it (_NET_WORKAREA, first desktop).
Area workArea(Display* display) {
    Atom type;
    int format;
    unsigned long count = 0, after;
    unsigned char* data = nullptr;
    Area area;
    if (XGetWindowProperty(display, DefaultRootWindow(display), XInternAtom(display, "_NET_WORKAREA", False), 0, 4,
                           False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
        data && count >= 4) {
        auto* values = reinterpret_cast<long*>(data);
        area = {values[0], values[1], values[2], values[3]};
    }
    if (data) XFree(data);
    return area;
}

bool inside(const Area& a, const Area& room) {
    return a.x >= room.x && a.y >= room.y && a.x + a.width <= room.x + room.width &&
           a.y + a.height <= room.y + room.height;
}

TEST(WindowPlacement, TheBackupTabGrowsTheWindowOnlyWithinTheWorkArea) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) GTEST_SKIP() << "no X display (run under xvfb-run)";
    int event, error, major, minor;
    if (!XTestQueryExtension(display, &event, &error, &major, &minor)) GTEST_SKIP() << "no XTest on this display";
    {
        WindowManager manager(display);
        Area work;
        ASSERT_TRUE(eventually([&] { return (work = workArea(display)).width > 0; }, 20s)) << "no work area published";
        PrivateSession session;
        pid_t program = startProgram(BORVANT_PROGRAM, session.environment(), "/dev/null");
        std::vector<Window> windows;
        ASSERT_TRUE(eventually([&] { return !(windows = windowsOf(display, program)).empty(); }, 60s));
        Window window = windows.front();
        ASSERT_TRUE(eventually([&] { return wmState(display, window) == NormalState; }, 10s));
        ASSERT_TRUE(eventually([&] { return showsPage(display, window); }, 30s)) << "the page was never drawn";

        // Where a user could leave it: most of it on screen, too near the corner for the large size.
        const long toX = work.x + work.width - 900, toY = work.y + work.height - 560;
        XMoveWindow(display, window, toX, toY);
        XFlush(display);
        Area moved;
        ASSERT_TRUE(eventually([&] {
            moved = frameOf(display, window);
            return moved.x == toX && moved.y == toY;
        }, 10s)) << "the window manager did not move the window: " << text(frameOf(display, window));
        ASSERT_TRUE(inside(moved, work)) << text(moved);
        ASSERT_GT(moved.x + 1240, work.x + work.width) << "the test needs a place the large size would leave";

        // The second tab, 数据备份 (the tab bar's 13 px text padded 16 px: about x 86 to 170).
        int x = 0, y = 0;
        Window child;
        XTranslateCoordinates(display, window, DefaultRootWindow(display), 128, 15, &x, &y, &child);
        XTestFakeMotionEvent(display, DefaultScreen(display), x, y, CurrentTime);
        XSync(display, False);
        answersPing(display, window);
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);

        Area large;
        EXPECT_TRUE(eventually([&] {
            large = frameOf(display, window);
            return large.width == 1240 && large.height == 710 && inside(large, work);
        }, 30s)) << "now " << text(frameOf(display, window)) << " in " << text(work) << ", moved to " << text(moved);
        EXPECT_EQ(large.x, work.x + work.width - 1240) << "moved left just enough";
        EXPECT_EQ(large.y, work.y + work.height - 710) << "moved up just enough";
        killProgram(program);
    }
    XCloseDisplay(display);
}

}  // namespace
}  // namespace borvant::testing
