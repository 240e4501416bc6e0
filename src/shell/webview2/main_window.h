#pragma once
// The application's one top-level window: its size in device-independent pixels converted
// with the window's own DPI, its minimum size, its close and minimise hooks, and the window
// operations, which any thread may ask for and the window's own thread carries out.
#include <deque>
#include <functional>
#include <mutex>
#include <future>
#include <memory>
#include <type_traits>

#include <windows.h>

#include "platform/result.h"
#include "shell/shell.h"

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

    // Runs `task` on the window's thread and waits for its result; at once when already there.
    template <class F>
    auto onWindowThread(F task) -> std::invoke_result_t<F> {
        using R = std::invoke_result_t<F>;
        if (GetCurrentThreadId() == thread_) return task();
        auto done = std::make_shared<std::promise<R>>();
        auto result = done->get_future();
        bool posted = post([done, task]() mutable {
            if constexpr (std::is_void_v<R>) {
                task();
                done->set_value();
            } else {
                done->set_value(task());
            }
        });
        if (!posted) return task();  // the window is gone; the operation finds nothing to act on
        return result.get();
    }
    // Queues `task` for the window's thread; false when the window is gone.
    bool post(std::function<void()> task);

    // The window operations; window thread only (Context carries them there).
    void show();
    void hide();
    void unminimise();
    void setAlwaysOnTop(bool onTop);
    Size size() const;                 // outer size, device-independent pixels
    void setSize(int width, int height);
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
