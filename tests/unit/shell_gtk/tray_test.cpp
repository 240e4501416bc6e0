// The tray on a desktop with a classic X11 system tray: the program docks its icon there,
// hides its window when minimised, and a second launch brings the window back.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xutil.h>

#include <atomic>
#include <thread>

#include "process_helpers.h"

namespace borvant::testing {
namespace {

using namespace std::chrono_literals;

// A minimal system tray manager: owns the tray selection and records dock requests.
class TrayManager {
public:
    TrayManager() : display_(XOpenDisplay(nullptr)) {
        if (!display_) return;
        std::string name = "_NET_SYSTEM_TRAY_S" + std::to_string(DefaultScreen(display_));
        Atom selection = XInternAtom(display_, name.c_str(), False);
        opcode_ = XInternAtom(display_, "_NET_SYSTEM_TRAY_OPCODE", False);
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        XSetSelectionOwner(display_, selection, window_, CurrentTime);
        owned_ = XGetSelectionOwner(display_, selection) == window_;
        // Tell clients already running that a tray manager is there.
        XEvent manager{};
        manager.xclient.type = ClientMessage;
        manager.xclient.window = DefaultRootWindow(display_);
        manager.xclient.message_type = XInternAtom(display_, "MANAGER", False);
        manager.xclient.format = 32;
        manager.xclient.data.l[0] = CurrentTime;
        manager.xclient.data.l[1] = static_cast<long>(selection);
        manager.xclient.data.l[2] = static_cast<long>(window_);
        XSendEvent(display_, DefaultRootWindow(display_), False, StructureNotifyMask, &manager);
        XFlush(display_);
        thread_ = std::thread([this] { serve(); });
    }
    ~TrayManager() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (display_) XCloseDisplay(display_);
    }
    bool owned() const { return owned_; }
    Window dockedIcon() const { return docked_; }

private:
    void serve() {
        while (!stop_) {
            while (XPending(display_)) {
                XEvent event;
                XNextEvent(display_, &event);
                if (event.type == ClientMessage && event.xclient.message_type == opcode_ &&
                    event.xclient.data.l[1] == 0 /* SYSTEM_TRAY_REQUEST_DOCK */)
                    docked_ = static_cast<Window>(event.xclient.data.l[2]);
            }
            std::this_thread::sleep_for(20ms);
        }
    }

    Display* display_;
    Window window_ = 0;
    Atom opcode_ = 0;
    bool owned_ = false;
    std::atomic<Window> docked_{0};
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

// Hidden by the program, not left minimised in the taskbar.
bool inTheTray(Display* display, Window window) {
    XWindowAttributes a{};
    XGetWindowAttributes(display, window, &a);
    return a.map_state == IsUnmapped && wmState(display, window) != IconicState;
}

std::string describe(Display* display, Window window) {
    XWindowAttributes a{};
    XGetWindowAttributes(display, window, &a);
    return "map state " + std::to_string(a.map_state) + ", WM_STATE " + std::to_string(wmState(display, window));
}

// Starts the program on the desktop; `window` is its window once its icon has docked.
void startWithTray(Display* display, const TrayManager& tray, PrivateSession& session, pid_t& program,
                   Window& window) {
    ASSERT_TRUE(tray.owned());
    program = startProgram(BORVANT_PROGRAM, session.environment(), "/dev/null");
    std::vector<Window> windows;
    ASSERT_TRUE(eventually([&] { return !(windows = windowsOf(display, program)).empty(); }, 60s));
    window = windows.front();
    ASSERT_TRUE(eventually([&] { return tray.dockedIcon() != 0; }, 30s)) << "the icon asks the tray to dock it";
}

TEST(Tray, IconDocksMinimiseHidesAndASecondLaunchBringsTheWindowBack) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) GTEST_SKIP() << "no X display (run under xvfb-run)";
    {
        WindowManager manager(display);
        TrayManager tray;
        PrivateSession session;
        pid_t first = 0;
        KillAtEnd endFirst{first};
        Window window = 0;
        startWithTray(display, tray, session, first, window);
        if (::testing::Test::HasFatalFailure()) return;

        XIconifyWindow(display, window, DefaultScreen(display));
        XFlush(display);
        auto hidden = [&] { return inTheTray(display, window); };
        EXPECT_TRUE(eventually(hidden, 10s)) << "minimised with a tray: hidden, not left in the taskbar; "
                                             << describe(display, window);

        pid_t second = startProgram(BORVANT_PROGRAM, session.environment(), "/dev/null");
        EXPECT_EQ(waitForExit(second, 30s), 0);
        EXPECT_TRUE(eventually([&] { return wmState(display, window) == NormalState; }, 10s))
            << "the hidden window is shown again; " << describe(display, window);
    }
    XCloseDisplay(display);
}

// Coming back from the tray, or from being maximised, never changes the window's size.
TEST(Tray, TheWindowKeepsItsSizeThroughTripsToTheTrayAndMaximising) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) GTEST_SKIP() << "no X display (run under xvfb-run)";
    {
        WindowManager manager(display);
        TrayManager tray;
        PrivateSession session;
        pid_t first = 0;
        KillAtEnd endFirst{first};
        Window window = 0;
        startWithTray(display, tray, session, first, window);
        if (::testing::Test::HasFatalFailure()) return;
        const OuterSize opened{820, 525};
        // A size that still holds once the program has answered two pings sent after it was
        // seen, not one seen on the way: by then the program has handled the events that
        // brought the window there, and its own answer to them has gone out.
        auto settled = [&](OuterSize wanted) {
            return eventually([&] { return outerSize(display, window) == wanted; }, 10s) &&
                   answersPing(display, window) && answersPing(display, window) &&
                   outerSize(display, window) == wanted;
        };
        auto shown = [&] { return outerSize(display, window); };
        ASSERT_TRUE(settled(opened)) << shown().width << "x" << shown().height;

        ASSERT_TRUE(setMaximised(display, window, true));
        ASSERT_TRUE(setMaximised(display, window, false));
        EXPECT_TRUE(settled(opened)) << "after maximise and restore: " << shown().width << "x" << shown().height;

        for (int trip = 1; trip <= 2; ++trip) {
            XIconifyWindow(display, window, DefaultScreen(display));
            XFlush(display);
            // In the tray, not only minimised: the second launch comes after the program hid it.
            ASSERT_TRUE(eventually([&] { return inTheTray(display, window); }, 10s))
                << "trip " << trip << ": " << describe(display, window);
            pid_t second = startProgram(BORVANT_PROGRAM, session.environment(), "/dev/null");
            EXPECT_EQ(waitForExit(second, 30s), 0);
            ASSERT_TRUE(eventually([&] { return wmState(display, window) == NormalState; }, 10s));
            EXPECT_TRUE(settled(opened)) << "after trip " << trip << " to the tray: " << shown().width << "x"
                                         << shown().height;
        }
    }
    XCloseDisplay(display);
}

}  // namespace
}  // namespace borvant::testing
