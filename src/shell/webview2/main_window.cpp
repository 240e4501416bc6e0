#include "shell/webview2/main_window.h"

#include <algorithm>
#include <cwchar>

#include <dwmapi.h>

#include "base/utf16_win.h"
#include "shell/webview2/dwm_attributes.h"
#include "shell/webview2/resource_ids.h"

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

MainWindow::MainWindow(const Options& options, WindowHooks hooks)
    : hooks_(std::move(hooks)), minWidth_(options.minWidth), minHeight_(options.minHeight) {}

MainWindow::~MainWindow() {
    if (window_) DestroyWindow(window_);
    if (background_) DeleteObject(background_);
}

Result<std::unique_ptr<MainWindow>> MainWindow::create(const Options& options, WindowHooks hooks) {
    std::unique_ptr<MainWindow> self(new MainWindow(options, std::move(hooks)));
    self->thread_ = GetCurrentThreadId();
    self->background_ = CreateSolidBrush(RGB(options.background[0], options.background[1], options.background[2]));
    if (!registerWindowClass(self->background_))
        return fail("the main window's class could not be registered (error " + std::to_string(GetLastError()) + ")");

    // Sizes are device-independent pixels of the screen the window opens on: the primary one.
    HMONITOR primary = MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY);
    int dpi = monitorDpi(primary);
    int width = MulDiv(std::max(options.width, options.minWidth), dpi, 96);
    int height = MulDiv(std::max(options.height, options.minHeight), dpi, 96);
    Rect room = workAreaOf(primary);
    Rect opened = keepInside(Rect{room.x + (room.width - width) / 2, room.y + (room.height - height) / 2, width, height},
                             room, Size{MulDiv(options.minWidth, dpi, 96), MulDiv(options.minHeight, dpi, 96)});

    self->window_ = CreateWindowExW(0, windowClassName, widen(options.title).c_str(), WS_OVERLAPPEDWINDOW,
                                    opened.x, opened.y, opened.width, opened.height, nullptr, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
    if (!self->window_)
        return fail("the main window could not be created (error " + std::to_string(GetLastError()) + ")");
    SetWindowLongPtrW(self->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self.get()));
    SetWindowLongPtrW(self->window_, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainWindow::procedure));
    self->applyTheme();
    return self;
}

int MainWindow::dpi() const { return windowDpi(window_); }

int MainWindow::toPixels(int dips) const { return MulDiv(dips, dpi(), 96); }

// The message only says "look at the queue", so one posted by another program does no harm.
bool MainWindow::post(std::function<void()> task) {
    {
        std::lock_guard lock(tasksMutex_);
        tasks_.push_back(std::move(task));
    }
    if (PostMessageW(window_, runTaskMessage, 0, 0)) return true;
    std::lock_guard lock(tasksMutex_);
    tasks_.pop_back();
    return false;
}

void MainWindow::show() { ShowWindow(window_, SW_SHOW); }

void MainWindow::hide() { ShowWindow(window_, SW_HIDE); }

void MainWindow::unminimise() {
    if (IsIconic(window_)) ShowWindow(window_, SW_RESTORE);
}

void MainWindow::setAlwaysOnTop(bool onTop) {
    SetWindowPos(window_, onTop ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
}

Size MainWindow::size() const {
    RECT outer{};
    GetWindowRect(window_, &outer);
    int windowDpiValue = dpi();
    return {MulDiv(outer.right - outer.left, 96, windowDpiValue), MulDiv(outer.bottom - outer.top, 96, windowDpiValue)};
}

// The window is per-monitor DPI aware: its rectangle and its screen's work area are both in
// physical pixels, and its DPI says how many make a device-independent one.
WindowPlacement MainWindow::placement() const {
    RECT outer{};
    GetWindowRect(window_, &outer);
    return {Rect{outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top}, workArea(), dpi() / 96.0,
            !IsIconic(window_) && !IsZoomed(window_)};
}

void MainWindow::place(const Rect& outer) {
    SetWindowPos(window_, nullptr, outer.x, outer.y, outer.width, outer.height, SWP_NOZORDER | SWP_NOACTIVATE);
}

Rect MainWindow::workArea() const { return workAreaOf(MonitorFromWindow(window_, MONITOR_DEFAULTTONEAREST)); }

POINT MainWindow::leastSize() const {
    Size least = minimumWithin(Size{toPixels(minWidth_), toPixels(minHeight_)}, workArea());
    return POINT{least.width, least.height};
}

bool MainWindow::isMaximised() const { return IsZoomed(window_) != FALSE; }

void MainWindow::setTheme(Theme theme) {
    theme_ = theme;
    applyTheme();
}

// Only the frame follows the theme; the page paints itself.
void MainWindow::applyTheme() {
    BOOL dark = theme_ == Theme::Dark || (theme_ == Theme::System && systemPrefersDark());
    if (FAILED(DwmSetWindowAttribute(window_, darkModeAttribute, &dark, sizeof dark)))
        DwmSetWindowAttribute(window_, darkModeAttributeBefore20H1, &dark, sizeof dark);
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
        if (hooks_.onCloseRequested) hooks_.onCloseRequested();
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
            if (hooks_.onShownOrHidden) hooks_.onShownOrHidden(false);
            if (hooks_.onMinimised) hooks_.onMinimised();
        } else {
            RECT client{};
            GetClientRect(window_, &client);
            if (hooks_.onShownOrHidden) hooks_.onShownOrHidden(IsWindowVisible(window_) != FALSE);
            if (hooks_.onResized) hooks_.onResized(client);
        }
        return 0;
    case WM_SHOWWINDOW:
        if (hooks_.onShownOrHidden) hooks_.onShownOrHidden(w != FALSE && !IsIconic(window_));
        break;
    case WM_MOVE:
        if (hooks_.onMoved) hooks_.onMoved();
        break;
    case WM_SETFOCUS:
        if (hooks_.onFocused) hooks_.onFocused();
        return 0;
    case WM_DPICHANGED: {
        // Windows suggests the rectangle at the new DPI; on a smaller screen (a laptop at 150 %
        // after an unplugged monitor) that may reach past it, so it is kept inside as well.
        const RECT* s = reinterpret_cast<const RECT*>(l);
        int newDpi = HIWORD(w);
        Rect placed = keepInside(Rect{s->left, s->top, s->right - s->left, s->bottom - s->top},
                                 workAreaOf(MonitorFromRect(s, MONITOR_DEFAULTTONEAREST)),
                                 Size{MulDiv(minWidth_, newDpi, 96), MulDiv(minHeight_, newDpi, 96)});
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
