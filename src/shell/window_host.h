#pragma once
// The window side of the shell, written once for every back-end. A back-end supplies a
// NativeWindow (post to the UI thread, is-this-the-UI-thread, the native operations) and
// reports what the user does; the WindowHost is the application's Context over it. It owns:
//   - the waits: any thread may ask for a window operation, which runs on the UI thread (at
//     once when asked there) while the caller waits; once the window is gone (a task refused
//     or dropped unrun) an operation does nothing and answers empty;
//   - the minimum size: sizes asked for are raised to the options' minimum;
//   - the window's place: after every size change, show and restore the whole window is kept
//     inside its screen's work area (shell/placement.h); the back-end only reports where the
//     window is and puts it where it is told;
//   - the hooks: start-up, minimise and second launch run as application tasks, the close
//     request on the UI thread;
//   - the page channel, over the back-end's transport.
#include <atomic>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "shell/page_channel.h"
#include "shell/placement.h"
#include "shell/shell.h"

namespace borvant::shell {

// Where the window is, in the back-end's own pixels (physical ones on Windows, GDK's on
// Linux): its outer rectangle, frame and title bar included, the work area of the screen it
// is on, and how many of those pixels make one device-independent pixel there.
struct WindowPlacement {
    Rect outer;
    Rect workArea;
    double pixelsPerDip = 1.0;
    bool plain = true;  // neither minimised nor maximised, so its rectangle is its own to move
};

class NativeWindow {
public:
    virtual ~NativeWindow() = default;

    // Any thread. Queues the task for the UI thread, in order; false when the window is gone
    // and the task will never run. A task dropped unrun is destroyed, which ends its wait.
    virtual bool post(std::function<void()> task) = 0;
    virtual bool onUiThread() const = 0;

    // UI thread only.
    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void unminimise() = 0;
    virtual void setAlwaysOnTop(bool onTop) = 0;
    virtual Size size() = 0;                        // outer size, device-independent pixels
    virtual WindowPlacement placement() = 0;
    virtual void place(const Rect& outer) = 0;      // moves and sizes the window, its own pixels
    virtual bool isMaximised() = 0;
    virtual void setTheme(Theme theme) = 0;
    virtual Result<std::string> chooseFolder(const std::string& title) = 0;
    virtual void deliver(const std::string& message) = 0;  // one message to the page

    // The desktop around the window: on the UI thread or on the caller's, as the back-end
    // says when it makes the host (a tray with a thread and a lock of its own needs no wait).
    virtual std::vector<Screen> screens() = 0;
    virtual Result<void> openInBrowser(const std::string& address) = 0;  // a web address already
    virtual bool showTray(const TrayOptions& tray) = 0;
    virtual void setTrayTooltip(const std::string& text) = 0;
    virtual void closeTray() = 0;
};

// Where the back-end's desktop services (screens, browser, tray) run.
enum class DesktopThread { Ui, Caller };

// How the page talks to this back-end (see PagePrimitives).
struct PageTransport {
    std::string pageOrigin;
    std::string transport;
};

class WindowHost final : public Context {
public:
    // The options must outlive the host. The host makes the page channel at once, so that
    // the back-end can inject its script before the native window exists.
    WindowHost(const Options& options, PageTransport page, DesktopThread desktop);

    // Once, before the page loads and before the start-up hook. Until then operations answer
    // empty and nothing reaches the page.
    void attach(NativeWindow& native);

    PageChannel& page() { return *channel_; }

    // What the back-end reports.
    void started();                                  // the window is up: the start-up hook
    void closeRequested();                           // UI thread: the close itself is refused
    void minimised();                                // each time the user minimises
    void secondLaunch(const SecondLaunch& launch);   // a later copy handed over

    void emit(const std::string& event, const nlohmann::json& data) override;
    void show() override;
    void hide() override;
    void unminimise() override;
    void setAlwaysOnTop(bool onTop) override;
    Size size() override;
    void setSize(int width, int height) override;
    bool isMaximised() override;
    void setTheme(Theme theme) override;
    Result<std::string> chooseFolder(const std::string& title) override;
    std::vector<Screen> screens() override;
    Result<void> openInBrowser(const std::string& address) override;
    bool showTray(const TrayOptions& tray) override;
    void setTrayTooltip(const std::string& text) override;
    void closeTray() override;

private:
    // What an operation answers once the window is gone: nothing chosen, nothing to report.
    template <class R>
    static R gone() {
        if constexpr (std::is_same_v<R, Result<std::string>>) return std::string();
        else return R();
    }
    // Runs `task` on the UI thread and waits for its answer.
    template <class F, class R = std::invoke_result_t<F&>>
    R onUi(F task) {
        NativeWindow* native = native_.load();
        if (!native) return gone<R>();
        if (native->onUiThread()) return task();
        std::packaged_task<R()> work(std::move(task));
        auto answer = work.get_future();
        auto shared = std::make_shared<std::packaged_task<R()>>(std::move(work));
        if (!native->post([shared] { (*shared)(); })) return gone<R>();
        shared.reset();  // the queue holds the only copy: dropped unrun, it breaks the promise
        try {
            return answer.get();
        } catch (const std::future_error&) {
            return gone<R>();
        }
    }
    // UI thread: the window at the size asked for (device-independent pixels), or at its own
    // size without one, kept inside its work area.
    void placeWindow(std::optional<Size> asked);

    template <class F, class R = std::invoke_result_t<F&>>
    R onDesktop(F task) {
        if (desktop_ == DesktopThread::Ui) return onUi(std::move(task));
        if (!native_.load()) return gone<R>();
        return task();
    }

    const Options& options_;
    DesktopThread desktop_;
    std::atomic<NativeWindow*> native_{nullptr};
    std::unique_ptr<PageChannel> channel_;
};

}  // namespace borvant::shell
