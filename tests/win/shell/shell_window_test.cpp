// The real main window, tray and single-instance lock, in a probe program that runs the
// shell without its web view and wires it to the real App.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/utf16_win.h"
#include "desktop_driver.h"
#include "shell/second_launch.h"
#include "shell/webview2/single_instance.h"
#include "support/temp_folder.h"

namespace borvant {
namespace {

namespace fs = std::filesystem;
using namespace testing_desktop;

const wchar_t* const mainWindowClass = L"Borvant.MainWindow";
const wchar_t* const trayWindowClass = L"Borvant.Tray";
// The message the tray icon sends its window, with the mouse message in lParam.
constexpr UINT trayIconMessage = WM_APP + 1;

class ShellProbe : public testing::Test {
protected:
    void SetUp() override {
        recordFile = folder / "record.txt";
        SetEnvironmentVariableW(L"BORVANT_PROBE_RECORD", recordFile.wstring().c_str());
    }
    void TearDown() override {
        first.reset();
        SetEnvironmentVariableW(L"BORVANT_PROBE_RECORD", nullptr);
    }

    // Starts the probe and waits for its window and its start-up hook.
    HWND startFirst() {
        first = std::make_unique<Program>(SHELL_PROBE, std::vector<std::string>{}, folder, folder / "probe-stderr.txt");
        EXPECT_TRUE(first->started());
        HWND window = waitForWindow(first->id(), mainWindowClass);
        EXPECT_TRUE(window) << "the probe's main window never appeared";
        EXPECT_TRUE(eventually([&] { return countLines(recordFile, "startup") == 1; }))
            << "no start-up hook, or no tray: " << testing::PrintToString(readLines(recordFile));
        return window;
    }

    testing_support::TempFolder temp;
    fs::path folder = temp.path(), recordFile;
    std::unique_ptr<Program> first;
};

TEST_F(ShellProbe, SecondLaunchHandsOverItsArgumentsAndExitsZero) {
    HWND window = startFirst();
    ASSERT_TRUE(window);
    ShowWindow(window, SW_HIDE);  // as if hidden in the tray
    ASSERT_TRUE(eventually([&] { return !IsWindowVisible(window); }));

    fs::path otherFolder = folder / "其他 目录";
    fs::create_directories(otherFolder);
    Program second(SHELL_PROBE, {"--open", "带 空格 的参数", "x\"y"}, otherFolder);
    ASSERT_TRUE(second.started());
    EXPECT_EQ(second.waitForExit(10s), std::optional<DWORD>(0));
    EXPECT_FALSE(findWindow(second.id(), mainWindowClass)) << "the second copy opened a window";

    ASSERT_TRUE(eventually([&] { return hasLineStarting(recordFile, "second-launch "); }));
    std::string expected = "second-launch " + shell::encodeLaunch(
                                                  {{"--open", "带 空格 的参数", "x\"y"}, otherFolder.string()});
    EXPECT_EQ(countLines(recordFile, expected), 1) << "recorded: " << readLines(recordFile).back();

    // The first copy's window comes forward: shown, not minimised, not left on top. The
    // restore is a sequence of posted steps (on top, then not), so wait for its end state.
    EXPECT_TRUE(eventually([&] { return IsWindowVisible(window) && !IsIconic(window) && !isTopmost(window); }));
}

TEST_F(ShellProbe, CloseIsRefusedAndTheHookRuns) {
    HWND window = startFirst();
    ASSERT_TRUE(window);
    PostMessageW(window, WM_CLOSE, 0, 0);                     // the close button
    ASSERT_TRUE(eventually([&] { return countLines(recordFile, "before-close") == 1; }));
    PostMessageW(window, WM_SYSCOMMAND, SC_CLOSE, 0);         // Alt+F4 and the system menu
    ASSERT_TRUE(eventually([&] { return countLines(recordFile, "before-close") == 2; }));
    EXPECT_TRUE(IsWindow(window));
    EXPECT_TRUE(IsWindowVisible(window));
    EXPECT_FALSE(first->waitForExit(200ms)) << "the probe ended on a close request";
}

TEST_F(ShellProbe, WindowNeverGetsSmallerThanItsMinimum) {
    HWND window = startFirst();
    ASSERT_TRUE(window);
    // Wine's prefix runs at 96 DPI, where device-independent pixels are pixels.
    SIZE opened = outerSize(window);
    EXPECT_EQ(opened.cx, 820);
    EXPECT_EQ(opened.cy, 525);

    struct Case { int width, height, expectedWidth, expectedHeight; };
    for (Case c : {Case{300, 200, 820, 525}, Case{1000, 200, 1000, 525}, Case{500, 900, 820, 900},
                   Case{1000, 700, 1000, 700}}) {
        SetWindowPos(window, nullptr, 0, 0, c.width, c.height, SWP_NOMOVE | SWP_NOZORDER);
        SIZE now = outerSize(window);
        EXPECT_EQ(now.cx, c.expectedWidth) << c.width << "x" << c.height;
        EXPECT_EQ(now.cy, c.expectedHeight) << c.width << "x" << c.height;
    }
}

TEST_F(ShellProbe, WindowIsCentredOnTheScreensWorkArea) {
    HWND window = startFirst();
    ASSERT_TRUE(window);
    RECT outer{};
    GetWindowRect(window, &outer);
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTOPRIMARY), &monitor);
    EXPECT_NEAR(outer.left + outer.right, monitor.rcWork.left + monitor.rcWork.right, 1);
    EXPECT_NEAR(outer.top + outer.bottom, monitor.rcWork.top + monitor.rcWork.bottom, 1);
}

TEST_F(ShellProbe, MinimisingHidesAndClosingBringsItBackNotTopmost) {
    HWND window = startFirst();
    ASSERT_TRUE(window);
    ASSERT_TRUE(waitForWindow(first->id(), trayWindowClass)) << "no tray";
    SetWindowPos(window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);  // the page's topmost switch
    ASSERT_TRUE(isTopmost(window));

    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(eventually([&] { return hasLineStarting(recordFile, "minimised"); }));
    EXPECT_TRUE(eventually([&] { return !IsWindowVisible(window); })) << "a minimised window stays on the taskbar";

    PostMessageW(window, WM_CLOSE, 0, 0);  // the before-close hook restores the window
    ASSERT_TRUE(eventually([&] { return hasLineStarting(recordFile, "before-close"); }));
    EXPECT_TRUE(eventually([&] { return IsWindowVisible(window) && !IsIconic(window) && !isTopmost(window); }))
        << "a restored window is never left on top";
}

// Opens the tray menu as a release of the right button on the icon does, and picks an item
// with the keyboard: Down picks the first item, Up the last. Whether a menu opened. (Under
// Wine one process cannot read another's menu; the titles are checked in-process, below.)
bool pickFromTrayMenu(DWORD processId, HWND tray, WPARAM key) {
    PostMessageW(tray, trayIconMessage, 0, WM_RBUTTONUP);
    HWND menu = waitForWindow(processId, L"#32768");
    if (!menu || !eventually([&] { return IsWindowVisible(menu) != FALSE; })) return false;
    PostMessageW(menu, WM_KEYDOWN, key, 0);
    PostMessageW(menu, WM_KEYDOWN, VK_RETURN, 0);
    return eventually([&] { return !IsWindow(menu) || !IsWindowVisible(menu); });
}

TEST_F(ShellProbe, TrayMenuOpensTheWindowAndItsExitItemEndsTheProcessWithZero) {
    HWND window = startFirst();
    ASSERT_TRUE(window);
    HWND tray = waitForWindow(first->id(), trayWindowClass);
    ASSERT_TRUE(tray) << "the tray's window does not exist";

    ShowWindow(window, SW_HIDE);
    ASSERT_TRUE(eventually([&] { return !IsWindowVisible(window); }));
    ASSERT_TRUE(pickFromTrayMenu(first->id(), tray, VK_DOWN));  // 打开Borvant
    EXPECT_TRUE(eventually([&] { return IsWindowVisible(window) && !IsIconic(window) && !isTopmost(window); }))
        << "the first item did not bring the window back, not on top";

    ASSERT_TRUE(pickFromTrayMenu(first->id(), tray, VK_UP));  // 退出程序
    EXPECT_EQ(first->waitForExit(10s), std::optional<DWORD>(0));
}

TEST_F(ShellProbe, TrayExitWorksWhileTheWindowIsHidden) {
    HWND window = startFirst();
    ASSERT_TRUE(window);
    HWND tray = waitForWindow(first->id(), trayWindowClass);
    ASSERT_TRUE(tray);
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(eventually([&] { return !IsWindowVisible(window); }));
    ASSERT_TRUE(pickFromTrayMenu(first->id(), tray, VK_UP));
    EXPECT_EQ(first->waitForExit(10s), std::optional<DWORD>(0));
}

// At 144 DPI (Wine reads it from LogPixels when a process starts) every size is one and a
// half times its device-independent value.
TEST_F(ShellProbe, SizesFollowTheWindowsDpi) {
    HKEY desktop = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Control Panel\\Desktop", 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &desktop),
              ERROR_SUCCESS);
    DWORD before = 0, size = sizeof before;
    bool hadValue = RegQueryValueExW(desktop, L"LogPixels", nullptr, nullptr, reinterpret_cast<BYTE*>(&before), &size) ==
                    ERROR_SUCCESS;
    DWORD dpi = 144;
    RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&dpi), sizeof dpi);

    HWND window = startFirst();
    SIZE opened{}, shrunk{};
    if (window) {
        opened = outerSize(window);
        SetWindowPos(window, nullptr, 0, 0, 400, 300, SWP_NOMOVE | SWP_NOZORDER);
        shrunk = outerSize(window);
    }
    if (hadValue) RegSetValueExW(desktop, L"LogPixels", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&before), sizeof before);
    else RegDeleteValueW(desktop, L"LogPixels");
    RegCloseKey(desktop);

    ASSERT_TRUE(window);
    EXPECT_EQ(opened.cx, 1230);
    EXPECT_EQ(opened.cy, 788);
    EXPECT_EQ(shrunk.cx, 1230);
    EXPECT_EQ(shrunk.cy, 788);
}

}  // namespace
}  // namespace borvant
