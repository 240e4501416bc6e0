#pragma once
// The application's one top-level window: its size in device-independent pixels converted
// with the window's own DPI, its minimum size, its close and minimise hooks, and the window
// operations, which the window's own thread carries out (the window host takes them there).
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <windows.h>

#include "base/result.h"
#include "shell/shell.h"
#include "shell/window_host.h"

namespace borvant::shell::webview2 {

struct WindowHooks {
    std::function<void()> onCloseRequested;        // UI thread; the close itself is refused
    std::function<void()> onMinimised;             // UI thread
    std::function<void(const RECT& client)> onResized;   // UI thread, not when minimised
    std::function<void(bool visible)> onShownOrHidden;   // UI thread
    std::function<void()> onMoved;                 // UI thread
    std::function<void()> onFocused;               // UI thread
};

class MainWindow {
public:
    // Creates the window centred on the primary screen's work area, not yet shown.
    static Result<std::unique_ptr<MainWindow>> create(const Options& options, WindowHooks hooks);
    ~MainWindow();

    HWND handle() const { return window_; }
    int dpi() const;

    bool onWindowThread() const { return GetCurrentThreadId() == thread_; }
    // Queues `task` for the window's thread; false when the window is gone.
    bool post(std::function<void()> task);

    // The window operations; window thread only (Context carries them there).
    void show();
    void hide();
    void unminimise();
    void setAlwaysOnTop(bool onTop);
    Size size() const;                 // outer size, device-independent pixels
    // The outer rectangle and its screen's work area in physical pixels, with that screen's scale.
    WindowPlacement placement() const;
    void place(const Rect& outer);     // physical pixels
    bool isMaximised() const;
    void setTheme(Theme theme);

    // Runs the thread's message loop until stop(); the error given to stop, if any.
    Result<void> runMessageLoop();
    void stop(Result<void> outcome);   // window thread

private:
    MainWindow(const Options& options, WindowHooks hooks);
    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(UINT message, WPARAM w, LPARAM l);
    void applyTheme();
    int toPixels(int dips) const;
    Rect workArea() const;             // of the screen the window is on, physical pixels
    POINT leastSize() const;           // the minimum in pixels, unless the work area is smaller

    HWND window_ = nullptr;
    DWORD thread_ = 0;
    HBRUSH background_ = nullptr;
    WindowHooks hooks_;
    int minWidth_, minHeight_;
    Theme theme_ = Theme::System;
    Result<void> outcome_;
    std::mutex tasksMutex_;
    std::deque<std::function<void()>> tasks_;  // queued by post(), run by the window thread
};

// The DPI a window is shown with (96 when the system cannot say).
int windowDpi(HWND window);

}  // namespace borvant::shell::webview2
