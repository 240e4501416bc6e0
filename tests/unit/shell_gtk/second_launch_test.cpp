// Two real copies of the Linux build in one user session.
#include <gtest/gtest.h>

#include <X11/Xutil.h>

#include <filesystem>

#include "process_helpers.h"

namespace borvant::testing {
namespace {

using namespace std::chrono_literals;

struct SecondLaunch : ::testing::Test {
    void SetUp() override {
        display = XOpenDisplay(nullptr);
        if (!display) GTEST_SKIP() << "no X display (run under xvfb-run)";
        manager = std::make_unique<WindowManager>(display);
    }
    void TearDown() override {
        for (pid_t pid : started) killProgram(pid);
        manager.reset();
        if (display) XCloseDisplay(display);
    }
    pid_t start() {
        pid_t pid = startProgram(BORVANT_PROGRAM, session.environment(), "/dev/null");
        started.push_back(pid);
        return pid;
    }
    Window waitForWindow(pid_t pid) {
        std::vector<Window> windows;
        eventually([&] { return !(windows = windowsOf(display, pid)).empty(); }, 60s);
        return windows.empty() ? 0 : windows.front();
    }

    Display* display = nullptr;
    std::unique_ptr<WindowManager> manager;
    PrivateSession session;
    std::vector<pid_t> started;
};

TEST_F(SecondLaunch, OpensNoWindowExitsZeroAndBringsTheFirstForward) {
    pid_t first = start();
    Window window = waitForWindow(first);
    ASSERT_NE(window, 0u) << "the first copy shows its window";
    ASSERT_TRUE(eventually([&] { return wmState(display, window) == NormalState; }, 10s));

    XIconifyWindow(display, window, DefaultScreen(display));
    XFlush(display);
    ASSERT_TRUE(eventually([&] { return wmState(display, window) == IconicState; }, 10s)) << "minimised";

    pid_t second = startProgram(BORVANT_PROGRAM, session.environment(), "/dev/null");
    auto status = waitForExit(second, 30s);
    ASSERT_TRUE(status.has_value()) << "the second copy ends by itself";
    EXPECT_EQ(*status, 0);
    EXPECT_TRUE(windowsOf(display, second).empty());

    EXPECT_TRUE(eventually([&] { return wmState(display, window) == NormalState; }, 10s))
        << "the first copy's window is unminimised";
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(windowsOf(display, first).size(), 1u);
}

TEST_F(SecondLaunch, TheCloseButtonNeverClosesTheWindow) {
    pid_t first = start();
    Window window = waitForWindow(first);
    ASSERT_NE(window, 0u);
    // What the window manager sends for the close button, Alt+F4 or the window menu.
    XEvent close{};
    close.xclient.type = ClientMessage;
    close.xclient.window = window;
    close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    close.xclient.format = 32;
    close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
    close.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &close);
    XFlush(display);

    EXPECT_FALSE(waitForExit(first, 2s).has_value()) << "the program keeps running";
    XWindowAttributes attributes{};
    XGetWindowAttributes(display, window, &attributes);
    EXPECT_EQ(attributes.map_state, IsViewable);
    EXPECT_EQ(windowsOf(display, first), std::vector<Window>{window});
}

TEST_F(SecondLaunch, ALockLeftByACrashNeverBlocksAStart) {
    pid_t first = start();
    ASSERT_NE(waitForWindow(first), 0u);
    killProgram(first);  // a crash: nothing is cleaned up
    EXPECT_TRUE(std::filesystem::exists(session.runtimeFolder() + "/Borvant_SingleInstance_Mutex_v1.sock"));

    pid_t next = start();
    EXPECT_NE(waitForWindow(next), 0u) << "the next copy starts and shows its window";
    EXPECT_FALSE(waitForExit(next, 500ms).has_value());
}

}  // namespace
}  // namespace borvant::testing
