#pragma once
// The application's one top-level window and the Windows back-end of the window contract
// (shell.h): its size in device-independent pixels converted with the window's own DPI, its
// minimum size, the close and minimise reports, the page it shows, the folder chooser, the
// screens, the browser and the tray. The contract carries the window operations to the
// window's own thread; the screens, the browser and the tray run on the caller's (the tray
// has a thread and a lock of its own).
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

#include <windows.h>

#include "base/result.h"
#include "shell/shell.h"

namespace borvant::shell::webview2 {

class Tray;

// What the window shows; UI thread only. The window works without one (the window, tray and
// lock tests run without a web view): it then shows nothing and events go nowhere.
class PageHost {
public:
    virtual ~PageHost() = default;
    virtual void deliver(const std::string& message) = 0;  // one message of the page channel
    virtual void fitTo(const RECT& clientArea) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void windowMoved() = 0;
    virtual void focus() = 0;
    // Whether the page is up to show its own close dialog; while it is not (a crashed view
    // coming back), the close button asks natively.
    virtual bool showing() const { return true; }
};

class MainWindow final : public Context {
public:
    // The contract and its page channel only, so that a second launch can be handed over
    // before the window exists.
    MainWindow(const Options& options, PageTransport page);
    ~MainWindow() override;

    // Creates the window centred on the primary screen's work area, not yet shown; on the
    // thread that will run the message loop.
    Result<void> open();
    // Before the window is shown; UI thread.
    void setPage(std::unique_ptr<PageHost> page) { page_ = std::move(page); }

    HWND handle() const { return window_; }
    int dpi() const;

    // Runs the thread's message loop until stop(); the error given to stop, if any.
    Result<void> runMessageLoop();
    void stop(Result<void> outcome);   // window thread

private:
    // Queues `task` for the window's thread; false when the window is gone.
    bool post(std::function<void()> task) override;
    bool onUiThread() const override { return GetCurrentThreadId() == thread_; }
    void showImpl() override;
    void hideImpl() override;
    void unminimiseImpl() override;
    void setAlwaysOnTopImpl(bool onTop) override;
    Size sizeImpl() override;          // outer size, device-independent pixels
    // The outer rectangle and its screen's work area in physical pixels, with that screen's scale.
    WindowPlacement placementImpl() override;
    void placeImpl(const Rect& outer) override;  // physical pixels
    bool isMaximisedImpl() override;
    void setThemeImpl(Theme theme) override;
    Result<std::string> chooseFolderImpl(const std::string& title) override;
    void deliverImpl(const std::string& message) override;
    std::vector<Screen> screensImpl() override;
    Result<void> openInBrowserImpl(const std::string& address) override;
    bool showTrayImpl(const TrayOptions& tray) override;
    void setTrayTooltipImpl(const std::string& text) override;
    void closeTrayImpl() override;

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l);
    LRESULT handle(UINT message, WPARAM w, LPARAM l);
    void askHowToClose();
    bool trayShown();
    void applyTheme();
    int toPixels(int dips) const;
    Rect workArea() const;             // of the screen the window is on, physical pixels
    POINT leastSize() const;           // the minimum in pixels, unless the work area is smaller

    const Options& options_;
    HWND window_ = nullptr;
    DWORD thread_ = 0;
    HBRUSH background_ = nullptr;
    std::unique_ptr<PageHost> page_;
    Theme theme_ = Theme::System;
    Result<void> outcome_;
    std::mutex tasksMutex_;
    std::deque<std::function<void()>> tasks_;  // queued by post(), run by the window thread
    std::mutex trayMutex_;
    std::shared_ptr<Tray> tray_;
    bool trayClosed_ = false;
};

// The DPI a window is shown with (96 when the system cannot say).
int windowDpi(HWND window);

}  // namespace borvant::shell::webview2
