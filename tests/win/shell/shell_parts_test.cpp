// The parts of the Windows shell that need no window: finding the runtime's client library
// on a real folder tree, reading the tray icon, the launch hand-over's text, the screens, and
// which addresses may go to the browser.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>

#include "platform/desktop/webview_runtime.h"
#include "shell/second_launch.h"
#include "shell/webview2/desktop_services.h"
#include "shell/webview2/single_instance.h"
#include "shell/webview2/tray.h"
#include "support/eventually.h"
#include "support/temp_folder.h"

#include <shellapi.h>

namespace borvant::shell::webview2 {
namespace {

namespace fs = std::filesystem;
using testing_support::eventually;

// Real folders, files and registry keys of the Wine prefix; the install folders point into a
// temporary tree.
class RuntimeSearchOnWine : public testing::Test {
protected:
    void SetUp() override {
        removeKeys();
        system = *platform::systemWebViewRuntimeServices();
        system.environmentValue = [this](const std::string& name) -> std::optional<std::string> {
            if (name == "ProgramFiles(x86)") return (root / "x86").string();
            if (name == "ProgramFiles") return (root / "x64").string();
            if (name == "LOCALAPPDATA") return (root / "local").string();
            return std::nullopt;
        };
    }
    void TearDown() override {
        removeKeys();
    }

    static constexpr const wchar_t* clients = L"Software\\Microsoft\\EdgeUpdate\\Clients\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";
    static constexpr const wchar_t* clientState =
        L"Software\\Microsoft\\EdgeUpdate\\ClientState\\{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}";

    static void setValue(HKEY root, REGSAM view, const wchar_t* path, const wchar_t* name, const std::wstring& value) {
        HKEY key;
        ASSERT_EQ(RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &key, nullptr), ERROR_SUCCESS);
        RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                       DWORD((value.size() + 1) * sizeof(wchar_t)));
        RegCloseKey(key);
    }
    static void removeKeys() {
        for (const wchar_t* path : {clients, clientState}) {
            RegDeleteKeyExW(HKEY_CURRENT_USER, path, KEY_WOW64_64KEY, 0);
            RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path, KEY_WOW64_32KEY, 0);
            RegDeleteKeyExW(HKEY_LOCAL_MACHINE, path, KEY_WOW64_64KEY, 0);
        }
    }

    // Lays out <base>\Microsoft\EdgeWebView\Application\<version>[\EBWebView\x64\client].
    fs::path addVersion(const std::string& base, const std::string& version, bool withClient = true) {
        fs::path folder = application(base) / version;
        fs::create_directories(folder);
        if (!withClient) return folder;
        fs::create_directories(folder / "EBWebView" / "x64");
        std::ofstream(folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll") << "MZ";
        return folder / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll";
    }
    fs::path application(const std::string& base) { return root / base / "Microsoft" / "EdgeWebView" / "Application"; }

    testing_support::TempFolder temp;
    fs::path root = temp.path();
    platform::WebViewRuntimeServices system;
};

TEST_F(RuntimeSearchOnWine, HighestVersionFolderWithTheClientWins) {
    addVersion("x86", "124.0.9.1");
    fs::path newest = addVersion("x86", "124.0.10.0");
    addVersion("x86", "125.0.0.0", false);  // an update half laid out: no client yet
    fs::create_directories(application("x86") / "SetupMetrics");
    auto runtime = platform::findWebViewRuntime(system);
    ASSERT_TRUE(runtime) << runtime.error();
    EXPECT_EQ(fs::path(runtime.value().library), newest);
    EXPECT_EQ(runtime.value().version, "124.0.10.0");
}

TEST_F(RuntimeSearchOnWine, PerUserInstallIsFoundThroughHkcuAndLocalAppData) {
    addVersion("x86", "130.0.0.0");
    fs::path perUser = addVersion("local", "131.0.2903.70");
    setValue(HKEY_CURRENT_USER, KEY_WOW64_64KEY, clients, L"pv", L"131.0.2903.70");
    auto runtime = platform::findWebViewRuntime(system);
    ASSERT_TRUE(runtime) << runtime.error();
    EXPECT_EQ(fs::path(runtime.value().library), perUser);
}

TEST_F(RuntimeSearchOnWine, PerMachineInstallIsFoundThroughClientStateInThe32BitView) {
    fs::path elsewhere = root / "elsewhere" / "120.1.2.3";
    fs::create_directories(elsewhere / "EBWebView" / "x64");
    std::ofstream(elsewhere / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll") << "MZ";
    setValue(HKEY_LOCAL_MACHINE, KEY_WOW64_32KEY, clientState, L"EBWebView", elsewhere.wstring());
    auto runtime = platform::findWebViewRuntime(system);
    ASSERT_TRUE(runtime) << runtime.error();
    EXPECT_EQ(runtime.value().version, "120.1.2.3");
    EXPECT_EQ(fs::path(runtime.value().library), elsewhere / "EBWebView" / "x64" / "EmbeddedBrowserWebView.dll");

    // The same value in the 64-bit view is not where the updater writes it.
    removeKeys();
    setValue(HKEY_LOCAL_MACHINE, KEY_WOW64_64KEY, clientState, L"EBWebView", elsewhere.wstring());
    EXPECT_FALSE(platform::findWebViewRuntime(system));
}

TEST_F(RuntimeSearchOnWine, RegisteredButUninstalledIsAnErrorNamingWhereItLooked) {
    addVersion("x86", "124.0.0.0", false);
    setValue(HKEY_CURRENT_USER, KEY_WOW64_64KEY, clients, L"pv", L"124.0.0.0");
    auto runtime = platform::findWebViewRuntime(system);
    ASSERT_FALSE(runtime);
    EXPECT_NE(runtime.error().find("WebView2 runtime not found"), std::string::npos);
    EXPECT_NE(runtime.error().find((application("x86") / "124.0.0.0").string()), std::string::npos) << runtime.error();
}

std::string iconFile() {
    std::ifstream in(fs::path(BORVANT_SOURCE_DIR) / "resources" / "borvant.ico", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(TrayIcon, EverySizeOfTheProgramIconCanBeMade) {
    std::string ico = iconFile();
    ASSERT_GT(ico.size(), 1000u);
    for (int side : {16, 20, 24, 32, 48, 256}) {
        auto icon = iconFromIcoBytes(ico, side, side);
        ASSERT_TRUE(icon) << side << ": " << icon.error();
        ICONINFO info{};
        ASSERT_TRUE(GetIconInfo(icon.value(), &info));
        BITMAP bitmap{};
        GetObjectW(info.hbmColor ? info.hbmColor : info.hbmMask, sizeof bitmap, &bitmap);
        EXPECT_EQ(bitmap.bmWidth, side);
        if (info.hbmColor) DeleteObject(info.hbmColor);
        if (info.hbmMask) DeleteObject(info.hbmMask);
        DestroyIcon(icon.value());
    }
}

TEST(TrayIcon, MalformedIconBytesAreAnErrorNotACrash) {
    std::string ico = iconFile();
    struct Case { const char* what; std::string bytes; };
    for (const Case& c : {Case{"empty", ""}, Case{"header only", ico.substr(0, 6)},
                          Case{"directory cut short", ico.substr(0, 6 + 16 * 3)},
                          Case{"image cut short", ico.substr(0, ico.size() / 2)},
                          Case{"not an icon", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(64, 'x')}}) {
        EXPECT_FALSE(iconFromIcoBytes(c.bytes, 16, 16)) << c.what;
    }
}

TEST(LaunchHandOver, TextCarriesArgumentsAndFolderAndRejectsAnythingElse) {
    SecondLaunch launch{{"--a", "中文 参数", "quote\"d", ""}, "C:\\Tdx\\Borvant工具"};
    auto back = decodeLaunch(encodeLaunch(launch));
    ASSERT_TRUE(back);
    EXPECT_EQ(back->args, launch.args);
    EXPECT_EQ(back->workingDirectory, launch.workingDirectory);

    for (const char* text : {"", "not json", "[]", "{\"args\":[]}", "{\"args\":\"x\",\"workingDirectory\":\"\"}",
                             "{\"args\":[1],\"workingDirectory\":\"\"}", "{\"args\":[],\"workingDirectory\":7}"})
        EXPECT_FALSE(decodeLaunch(text)) << text;
}

TEST(Screens, TheXvfbScreenIsListedInPixelsWithItsScale) {
    auto screens = listScreens();
    ASSERT_EQ(screens.size(), 1u);
    EXPECT_TRUE(screens[0].primary);
    EXPECT_EQ(screens[0].width, GetSystemMetrics(SM_CXSCREEN));
    EXPECT_EQ(screens[0].height, GetSystemMetrics(SM_CYSCREEN));
    EXPECT_DOUBLE_EQ(screens[0].scale, 1.0);
}

TEST(OpenInBrowser, OnlyWebAddressesAreHandedToTheShell) {
    for (const char* address : {"C:\\Windows\\notepad.exe", "notepad", "file:///C:/Windows/win.ini",
                                "javascript:alert(1)", "ftp://example.com/", "", "httpx://example.com"}) {
        auto opened = openInBrowser(address);
        ASSERT_FALSE(opened) << address;
        EXPECT_NE(opened.error().find("http"), std::string::npos);
    }
}

// In this process the tray's menu can be read: the items in order, and each click delivered.
TEST(TrayMenu, ShowsTheItemsInOrderAndDeliversTheirClicks) {
    std::string ico = iconFile();
    std::atomic<int> opened{0}, quit{0};
    TrayOptions options{ico, "Borvant - 插件加速中", {{"打开Borvant", "打开主窗口", [&] { ++opened; }},
                                                    {"退出程序", "彻底退出", [&] { ++quit; }}}};
    auto tray = Tray::start(options);
    ASSERT_TRUE(tray) << tray.error();
    HWND window = tray.value()->window();

    PostMessageW(window, WM_APP + 1, 0, WM_LBUTTONUP);  // a left click on the icon
    HWND menuWindow = nullptr;
    ASSERT_TRUE(eventually([&] {
        HWND candidate = FindWindowW(L"#32768", nullptr);
        DWORD owner = 0;
        GetWindowThreadProcessId(candidate, &owner);
        if (candidate && owner == GetCurrentProcessId() && IsWindowVisible(candidate)) menuWindow = candidate;
        return menuWindow != nullptr;
    })) << "no menu on a click";
    auto menu = reinterpret_cast<HMENU>(SendMessageW(menuWindow, MN_GETHMENU, 0, 0));
    ASSERT_TRUE(menu);
    std::vector<std::pair<std::wstring, UINT>> items;
    for (int i = 0; i < GetMenuItemCount(menu); ++i) {
        wchar_t title[64] = {};
        GetMenuStringW(menu, i, title, 64, MF_BYPOSITION);
        items.emplace_back(title, GetMenuItemID(menu, i));
    }
    PostMessageW(menuWindow, WM_KEYDOWN, VK_ESCAPE, 0);
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].first, L"打开Borvant");
    EXPECT_EQ(items[1].first, L"退出程序");

    PostMessageW(window, WM_COMMAND, items[0].second, 0);
    PostMessageW(window, WM_COMMAND, items[0].second, 0);
    PostMessageW(window, WM_COMMAND, items[1].second, 0);
    EXPECT_TRUE(eventually([&] { return opened >= 2 && quit >= 1; }));
    EXPECT_EQ(opened, 2);
    EXPECT_EQ(quit, 1);
    tray.value()->close();
}

}  // namespace
}  // namespace borvant::shell::webview2

namespace borvant::shell::webview2 {
namespace {

// Whether the notification area holds the icon of this tray window: only an icon that is there
// can be changed.
bool iconShown(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = 1;
    data.uFlags = NIF_TIP;
    wcscpy(data.szTip, L"Borvant - 插件加速中");
    return Shell_NotifyIconW(NIM_MODIFY, &data) != FALSE;
}

TEST(TrayIcon, ATooltipChangeKeepsTheIconAndClosingRemovesIt) {
    std::string ico = iconFile();
    auto tray = Tray::start(TrayOptions{ico, "Borvant - 插件加速中", {}});
    ASSERT_TRUE(tray) << tray.error();
    HWND window = tray.value()->window();
    EXPECT_TRUE(iconShown(window)) << "the icon is in the notification area";
    tray.value()->setTooltip("Borvant - 加速器已停止");
    EXPECT_TRUE(iconShown(window)) << "still there after its tooltip changed";
    tray.value()->close();
    EXPECT_FALSE(iconShown(window)) << "closing removes the icon";
}

}  // namespace
}  // namespace borvant::shell::webview2
