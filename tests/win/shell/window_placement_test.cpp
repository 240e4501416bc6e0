// Borvant.exe with the stand-in runtime on whatever screen the run has (the default one, and
// 1366x768 and 1920x1080 at 144 DPI through tests/win/shell/on_screen.sh): the size the page
// asks for when 数据备份 or a web tab opens, and a window brought back by a second launch,
// leave the whole window inside the screen's work area.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>

#include <nlohmann/json.hpp>

#include "base/utf16_win.h"
#include "desktop_driver.h"
#include "platform/desktop/dpi_awareness.h"
#include "support/temp_folder.h"

namespace borvant {
namespace {

namespace fs = std::filesystem;
using namespace testing_desktop;

const wchar_t* const clients = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
const char* const version = "131.0.2903.70";

RECT outerRect(HWND window) {
    RECT outer{};
    GetWindowRect(window, &outer);
    return outer;
}

RECT workAreaOf(HWND window) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    GetMonitorInfoW(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST), &monitor);
    return monitor.rcWork;
}

bool inside(const RECT& r, const RECT& area) {
    return r.left >= area.left && r.top >= area.top && r.right <= area.right && r.bottom <= area.bottom;
}

std::string text(const RECT& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.right - r.left) + "x" +
           std::to_string(r.bottom - r.top);
}

// A Tdx folder with the tool, the stand-in runtime installed for the user, and its record.
class WindowOnScreen : public testing::Test {
protected:
    void SetUp() override {
        // Rectangles of another program's window in physical pixels, as that program has them.
        platform::enableDPIAwareness();
        tool = root / "Tdx" / L"Borvant工具";
        fs::create_directories(tool);
        fs::copy_file(BORVANT_EXE, tool / "Borvant.exe");
        fs::path client = root / "local" / "Microsoft" / "EdgeWebView" / "Application" / version / "EBWebView" / "x64";
        fs::create_directories(client);
        fs::copy_file(STANDIN_DLL, client / "EmbeddedBrowserWebView.dll");
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, clients, 0, nullptr, 0, KEY_SET_VALUE | KEY_WOW64_64KEY, nullptr,
                                  &key, nullptr),
                  ERROR_SUCCESS);
        std::wstring pv = widen(version);
        RegSetValueExW(key, L"pv", 0, REG_SZ, reinterpret_cast<const BYTE*>(pv.c_str()), DWORD((pv.size() + 1) * 2));
        RegCloseKey(key);
        standIn.emplace(root);
    }
    void TearDown() override {
        RegDeleteKeyExW(HKEY_CURRENT_USER, clients, KEY_WOW64_64KEY, 0);
        standIn.reset();
    }

    // A call from the page, as the stand-in plays it (its own first call has id 1).
    void send(int id, const std::string& methodAndArgs) {
        std::ofstream(root / "commands.txt", std::ios::app | std::ios::binary)
            << "call " << id << " " << methodAndArgs << "\n";
    }
    // True once the host has answered it.
    bool call(int id, const std::string& methodAndArgs) {
        send(id, methodAndArgs);
        return eventually([&] {
            for (const auto& line : readLines(root / "record.txt"))
                if (line.rfind("to-page ", 0) == 0 &&
                    nlohmann::json::parse(line.substr(8), nullptr, false).value("id", -1) == id)
                    return true;
            return false;
        }, 20s);
    }
    std::string dump() const { return testing::PrintToString(readLines(root / "record.txt")); }

    // The run's screenshot script (on_screen.sh) names a file to make once the window is in
    // place, and makes the same name with ".done" once it has taken the picture.
    void letTheScreenBeTaken() {
        std::wstring ready = environmentText(L"BORVANT_SCREENSHOT_READY");
        if (ready.empty()) return;
        std::ofstream(fs::path(ready)) << "ready\n";
        EXPECT_TRUE(eventually([&] { return fs::exists(fs::path(ready + L".done")); }, 60s)) << "no screenshot taken";
    }

    testing_support::TempFolder temp;
    fs::path root = temp.path(), tool;
    std::optional<StandInEnvironment> standIn;
};

TEST_F(WindowOnScreen, TheLargeSizeAndASecondLaunchKeepTheWholeWindowInsideTheWorkArea) {
    Program borvant(narrow((tool / "Borvant.exe").wstring()), {}, tool, root / "stderr.txt");
    ASSERT_TRUE(borvant.started());
    HWND window = waitForWindow(borvant.id(), L"Borvant.MainWindow", {}, 30s);
    ASSERT_TRUE(window);
    ASSERT_TRUE(call(11, "GetSystemInfo")) << dump();
    ASSERT_TRUE(eventually([&] { return IsWindowVisible(window) != FALSE; }));

    const RECT work = workAreaOf(window);
    const RECT opened = outerRect(window);
    HDC screenContext = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screenContext, LOGPIXELSX);  // Wine has one DPI for every screen
    ReleaseDC(nullptr, screenContext);
    EXPECT_TRUE(inside(opened, work)) << text(opened) << " in " << text(work);

    // What the page asks for when 数据备份 or a web tab opens.
    ASSERT_TRUE(call(12, "SetWindowSize [1240,710]")) << dump();
    const RECT large = outerRect(window);
    const int wanted[2] = {MulDiv(1240, dpi, 96), MulDiv(710, dpi, 96)};
    const int room[2] = {int(work.right - work.left), int(work.bottom - work.top)};
    EXPECT_TRUE(inside(large, work)) << text(large) << " in " << text(work) << ", opened at " << text(opened);
    EXPECT_EQ(large.right - large.left, std::min(wanted[0], room[0])) << "only a narrower work area makes it narrower";
    EXPECT_EQ(large.bottom - large.top, std::min(wanted[1], room[1])) << "only a lower work area makes it lower";
    // Kept where it was wherever there was room, moved just enough where there was not.
    EXPECT_EQ(large.left, std::min<LONG>(opened.left, work.right - (large.right - large.left)));
    EXPECT_EQ(large.top, std::min<LONG>(opened.top, work.bottom - (large.bottom - large.top)));
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    EXPECT_TRUE(inside(large, screen)) << text(large);
    std::printf("screen %s at %d DPI, work area %s: opened %s, large %s\n", text(screen).c_str(), dpi, text(work).c_str(),
                text(opened).c_str(), text(large).c_str());
    letTheScreenBeTaken();

    // Dragged half off the screen and minimised, then brought back by a second launch.
    SetWindowPos(window, nullptr, work.right - 200, work.bottom - 100, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(window, SW_MINIMIZE);
    ASSERT_TRUE(eventually([&] { return IsIconic(window) != FALSE; }));
    {
        Program second(narrow((tool / "Borvant.exe").wstring()), {}, tool, root / "second-stderr.txt");
        ASSERT_TRUE(second.started());
        EXPECT_EQ(second.waitForExit(20s), std::optional<DWORD>(0));
    }
    // Wine restores in steps (a moment at the minimised size first): wait for the last.
    auto broughtBack = [&] {
        RECT now = outerRect(window);
        return !IsIconic(window) && inside(now, workAreaOf(window)) && now.right - now.left == large.right - large.left &&
               now.bottom - now.top == large.bottom - large.top;
    };
    EXPECT_TRUE(eventually(broughtBack, 20s)) << "brought back inside the work area at the size it had: "
                                              << text(outerRect(window)) << " in " << text(workAreaOf(window));

    send(13, "QuitApp");
    EXPECT_EQ(borvant.waitForExit(20s), std::optional<DWORD>(0));
}

}  // namespace
}  // namespace borvant
