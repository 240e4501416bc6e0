#include "shell/webview2/main_window.h"

#include <algorithm>
#include <cwchar>

#include <dwmapi.h>

#include "base/log.h"
#include "base/utf16_win.h"
#include "platform/process/exit_process.h"
#include "shell/placement.h"
#include "shell/webview2/desktop_services.h"
#include "shell/webview2/dwm_attributes.h"
#include "shell/webview2/resource_ids.h"
#include "shell/webview2/tray.h"

namespace borvant::shell::webview2 {
namespace {

const wchar_t* const windowClassName = L"Borvant.MainWindow";
constexpr UINT runTaskMessage = WM_APP + 1;

template <class F>
F lookUp(const wchar_t* library, const char* name) {
    HMODULE module = LoadLibraryW(library);
    if (!module) return nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

int systemDpi() {
    HDC screen = GetDC(nullptr);
    int dpi = screen ? GetDeviceCaps(screen, LOGPIXELSX) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    return dpi > 0 ? dpi : 96;
}

// The DPI of a screen; older systems have one DPI for all screens.
int monitorDpi(HMONITOR monitor) {
    using GetDpiForMonitorFunction = HRESULT(WINAPI*)(HMONITOR, int, UINT*, UINT*);
    static auto getDpi = lookUp<GetDpiForMonitorFunction>(L"shcore.dll", "GetDpiForMonitor");
    UINT x = 0, y = 0;
    if (getDpi && getDpi(monitor, 0 /* effective DPI */, &x, &y) == S_OK && x > 0) return static_cast<int>(x);
    return systemDpi();
}

bool systemPrefersDark() {
    DWORD light = 1, size = sizeof light;
    LSTATUS read = RegGetValueW(HKEY_CURRENT_USER, L"Software\\Microsoft\\Windows\\CurrentVersion\\Themes\\Personalize",
                                L"AppsUseLightTheme", RRF_RT_REG_DWORD, nullptr, &light, &size);
    return read == ERROR_SUCCESS && light == 0;
}

bool registerWindowClass(HBRUSH background) {
    static bool registered = false;
    if (registered) return true;
    HINSTANCE instance = GetModuleHandleW(nullptr);
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.style = CS_HREDRAW | CS_VREDRAW;
    windowClass.lpfnWndProc = DefWindowProcW;  // replaced per window once it knows its object
    windowClass.hInstance = instance;
    windowClass.hIcon = static_cast<HICON>(LoadImageW(instance, MAKEINTRESOURCEW(BORVANT_ICON_ID), IMAGE_ICON, 0, 0,
                                                      LR_DEFAULTSIZE | LR_SHARED));
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512) /* IDC_ARROW */);
    windowClass.hbrBackground = background;
    windowClass.lpszClassName = windowClassName;
    registered = RegisterClassExW(&windowClass) != 0;
    return registered;
}

// A screen's work area (the screen less the taskbar), in physical pixels; nothing when the
// system does not answer.
Rect workAreaOf(HMONITOR screen) {
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    if (!GetMonitorInfoW(screen, &monitor)) return {};
    const RECT& work = monitor.rcWork;
    return {work.left, work.top, work.right - work.left, work.bottom - work.top};
}

}  // namespace

int windowDpi(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static auto getDpi = lookUp<GetDpiForWindowFunction>(L"user32.dll", "GetDpiForWindow");
    if (getDpi) {
        UINT dpi = getDpi(window);
        if (dpi > 0) return static_cast<int>(dpi);
    }
    return monitorDpi(MonitorFromWindow(window, MONITOR_DEFAULTTONEAREST));
}

MainWindow::MainWindow(const Options& options, PageTransport page)
    : Context(options, std::move(page), DesktopThread::Caller), options_(options) {}

// The page's view closes while the window it lives in still exists.
MainWindow::~MainWindow() {
    page_.reset();
    if (window_) DestroyWindow(window_);
    if (background_) DeleteObject(background_);
}

Result<void> MainWindow::open() {
    const Options& options = options_;
    thread_ = GetCurrentThreadId();
    background_ = CreateSolidBrush(RGB(options.background[0], options.background[1], options.background[2]));
    if (!registerWindowClass(background_))
        return fail("the main window's class could not be registered (error " + std::to_string(GetLastError()) + ")");

    // Sizes are device-independent pixels of the screen the window opens on: the primary one.
    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    int dpi = monitorDpi(primary);
    int width = MulDiv(std::max(options.width, options.minWidth), dpi, 96);
    int height = MulDiv(std::max(options.height, options.minHeight), dpi, 96);
    Rect room = workAreaOf(primary);
    Rect opened = keepInside(Rect{room.x + (room.width - width) / 2, room.y + (room.height - height) / 2, width, height},
                             room, Size{MulDiv(options.minWidth, dpi, 96), MulDiv(options.minHeight, dpi, 96)});

    window_ = CreateWindowExW(0, windowClassName, widen(options.title).c_str(), WS_OVERLAPPEDWINDOW,
                              opened.x, opened.y, opened.width, opened.height, nullptr, nullptr,
                              GetModuleHandleW(nullptr), nullptr);
    if (!window_)
        return fail("the main window could not be created (error " + std::to_string(GetLastError()) + ")");
    SetWindowLongPtrW(window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    SetWindowLongPtrW(window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainWindow::procedure));
    applyTheme();
    attach();
    return {};
}

int MainWindow::dpi() const { return windowDpi(window_); }

int MainWindow::toPixels(int dips) const { return MulDiv(dips, dpi(), 96); }

// The message only says "look at the queue", so one posted by another program does no harm.
// The lock is held until the message is posted (PostMessageW never waits), so that a task
// taken back when the post fails is this caller's and not one added meanwhile.
bool MainWindow::post(std::function<void()> task) {
    std::lock_guard lock(tasksMutex_);
    tasks_.push_back(std::move(task));
    if (PostMessageW(window_, runTaskMessage, 0, 0)) return true;
    tasks_.pop_back();
    return false;
}

void MainWindow::showImpl() { ShowWindow(window_, SW_SHOW); }

void MainWindow::hideImpl() { ShowWindow(window_, SW_HIDE); }

void MainWindow::unminimiseImpl() {
    if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
}

void MainWindow::setAlwaysOnTopImpl(bool onTop) {
    SetWindowPos(window_, onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

Size MainWindow::sizeImpl() {
    RECT outer{};
    GetWindowRect(window_, &outer);
    int windowDpiValue = dpi();
    return {MulDiv(outer.right - outer.left, 96, windowDpiValue), MulDiv(outer.bottom - outer.top, 96, windowDpiValue)};
}

// The window is per-monitor DPI aware: its rectangle and its screen's work area are both in
// physical pixels, and its DPI says how many make a device-independent one.
WindowPlacement MainWindow::placementImpl() {
    RECT outer{};
    GetWindowRect(window_, &outer);
    return {Rect{outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top}, workArea(), dpi() / 96.0,
            !IsIconic(window_) && !IsZoomed(window_)};
}

void MainWindow::placeImpl(const Rect& outer) {
    SetWindowPos(window_, nullptr, outer.x, outer.y, outer.width, outer.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

Rect MainWindow::workArea() const { return workAreaOf(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST)); }

POINT MainWindow::leastSize() const {
    Size least = minimumWithin(Size{toPixels(options_.minWidth), toPixels(options_.minHeight)}, workArea());
    return POINT{least.width, least.height};
}

bool MainWindow::isMaximisedImpl() { return IsZoomed(window_) != FALSE; }

void MainWindow::setThemeImpl(Theme theme) {
    theme_ = theme;
    applyTheme();
}

// Only the frame follows the theme; the page paints itself.
void MainWindow::applyTheme() {
    BOOL dark = theme_ == Theme::Dark || (theme_ == Theme::System && systemPrefersDark());
    if (FAILED(DwmSetWindowAttribute(window_, darkModeAttribute, &dark, sizeof dark)))
        DwmSetWindowAttribute(window_, darkModeAttributeBefore20H1, &dark, sizeof dark);
}

// The window's thread is in a single-threaded apartment and owns the dialog's owner.
Result<std::string> MainWindow::chooseFolderImpl(const std::string& title) { return webview2::chooseFolder(window_, title); }

void MainWindow::deliverImpl(const std::string& message) {
    if (page_) page_->deliver(message);
}

std::vector<Screen> MainWindow::screensImpl() { return listScreens(); }

Result<void> MainWindow::openInBrowserImpl(const std::string& address) { return webview2::openInBrowser(address); }

bool MainWindow::showTrayImpl(const TrayOptions& options) {
    std::lock_guard lock(trayMutex_);
    if (trayClosed_) return false;  // the program is on its way out
    if (tray_) return true;
    auto started = Tray::start(options);
    if (!started) {
        logLine("The tray could not be started: " + started.error());
        return false;
    }
    tray_ = started.value();
    return true;
}

void MainWindow::setTrayTooltipImpl(const std::string& text) {
    std::lock_guard lock(trayMutex_);
    if (tray_) tray_->setTooltip(text);
}

void MainWindow::closeTrayImpl() {
    std::lock_guard lock(trayMutex_);
    trayClosed_ = true;
    if (tray_) tray_->close();
}

bool MainWindow::trayShown() {
    std::lock_guard lock(trayMutex_);
    return tray_ && !trayClosed_;
}

// The page's close dialog, natively, for when no page is up to show it: quit, or hide the
// window to the tray (offered only when there is a tray to bring it back from).
void MainWindow::askHowToClose() {
    bool tray = trayShown();
    std::wstring text = tray ? L"程序界面正在恢复，暂时无法显示。\n\n“是”：退出程序\n“否”：放入系统托盘\n“取消”：返回"
                             : L"程序界面正在恢复，暂时无法显示。\n\n“确定”：退出程序\n“取消”：返回";
    logLine("The close button was pressed while the page is not up; the close choice is asked natively");
    int choice = MessageBoxW(window_, text.c_str(), L"关闭 Borvant", (tray ? MB_YESNOCANCEL : MB_OKCANCEL) | MB_ICONQUESTION);
    if (choice == IDYES || choice == IDOK) {
        // As QuitApp: tasks may still use the application, so it ends at once, nothing torn down.
        closeTrayImpl();
        platform::exitProcess(0);
    } else if (choice == IDNO) {
        hideImpl();
    }
}

Result<void> MainWindow::runMessageLoop() {
    MSG message;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return outcome_;
}

void MainWindow::stop(Result<void> outcome) {
    outcome_ = std::move(outcome);
    PostQuitMessage(0);
}

LRESULT CALLBACK MainWindow::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, w, l);
    return self->handle(message, w, l);
}

LRESULT MainWindow::handle(UINT message, WPARAM w, LPARAM l) {
    switch (message) {
    case runTaskMessage:
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard lock(tasksMutex_);
                if (tasks_.empty()) break;
                task = std::move(tasks_.front());
                tasks_.pop_front();
            }
            task();
        }
        return 0;
    case WM_CLOSE:  // close button, Alt+F4 and the system menu all arrive here
        if (page_ && !page_->showing()) askHowToClose();
        else closeRequested();
        return 0;
    case WM_GETMINMAXINFO: {
        auto* limits = reinterpret_cast<MINMAXINFO*>(l);
        limits->ptMinTrackSize = leastSize();
        return 0;
    }
    case WM_WINDOWPOSCHANGING: {
        // Programs resize with SetWindowPos too, which the tracking limits above do not stop.
        auto* position = reinterpret_cast<WINDOWPOS*>(l);
        if (!(position->flags & SWP_NOSIZE) && !IsIconic(window_) && !IsZoomed(window_)) {
            POINT least = leastSize();
            position->cx = std::max(position->cx, static_cast<int>(least.x));
            position->cy = std::max(position->cy, static_cast<int>(least.y));
        }
        break;
    }
    case WM_SIZE:
        if (w == SIZE_MINIMIZED) {
            if (page_) page_->setVisible(false);
            minimised();
        } else {
            RECT client{};
            GetClientRect(window_, &client);
            if (page_) {
                page_->setVisible(IsWindowVisible(window_) != FALSE);
                page_->fitTo(client);
            }
        }
        return 0;
    case WM_SHOWWINDOW:
        if (page_) page_->setVisible(w != FALSE && !IsIconic(window_));
        break;
    case WM_MOVE:
        if (page_) page_->windowMoved();
        break;
    case WM_SETFOCUS:
        if (page_) page_->focus();
        return 0;
    case WM_DPICHANGED: {
        // Windows suggests the rectangle at the new DPI; on a smaller screen (a laptop at 150 %
        // after an unplugged monitor) that may reach past it, so it is kept inside as well.
        const RECT* s = reinterpret_cast<const RECT*>(l);
        int newDpi = HIWORD(w);
        Rect placed = keepInside(Rect{s->left, s->top, s->right - s->left, s->bottom - s->top},
                                 workAreaOf(MonitorFromRect(s, MONITOR_DEFAULTTONEAREST)),
                                 Size{MulDiv(options_.minWidth, newDpi, 96), MulDiv(options_.minHeight, newDpi, 96)});
        SetWindowPos(window_, nullptr, placed.x, placed.y, placed.width, placed.height, SWP_NOZORDER | SWP_NOACTIVATE);
        return 0;
    }
    case WM_SETTINGCHANGE:
        if (theme_ == Theme::System && l && std::wcscmp(reinterpret_cast<const wchar_t*>(l), L"ImmersiveColorSet") == 0)
            applyTheme();
        break;
    default:
        break;
    }
    return DefWindowProcW(window_, message, w, l);
}

}  // namespace borvant::shell::webview2
