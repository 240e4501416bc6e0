#pragma once
// The desktop web-view shell: one window hosting the compiled-in page, whose script calls the
// named methods of a MethodTable through `window.host`. Back-ends: webview2/ (Windows),
// gtk/ (Linux). The page and the application object never know which one hosts them.
#include <cstdint>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "platform/desktop/screen.h"
#include "product/product.h"
#include "shell/method_table.h"

namespace borvant::shell {

enum class Theme { System, Light, Dark };

struct Size {
    int width = 0;
    int height = 0;
};

struct Rect {
    int x = 0, y = 0;
    int width = 0, height = 0;
};

using platform::Screen;

// The window's size when it opens and the least it can be made, outer sizes in
// device-independent pixels.
inline constexpr Size windowSize{product::windowWidth, product::windowHeight};
inline constexpr Size minimumWindowSize = windowSize;

// The notification-area icon and its menu. Item clicks may arrive on any thread; a handler
// must not block it for long.
struct TrayMenuItem {
    std::string title;
    std::string hint;                 // hover hint, where the desktop shows one
    std::function<void()> onClick;
};

struct TrayOptions {
    std::string_view icon;            // ICO file bytes
    std::string tooltip;
    std::vector<TrayMenuItem> items;  // in menu order
};

struct SecondLaunch {
    std::vector<std::string> args;  // without the program name
    std::string workingDirectory;
};

class Context;
class PageChannel;

struct Options {
    std::string title;
    int width = windowSize.width, height = windowSize.height;
    int minWidth = minimumWindowSize.width, minHeight = minimumWindowSize.height;
    std::uint8_t background[4] = {255, 255, 255, 1};
    std::string singleInstanceId;
    std::string userAgent;               // of the page and its frames; empty keeps the engine's
    std::string dataFolderName;          // per-user folder of the page's storage, e.g. "borvant"
    // Origins of the maker's pages (the bridge's allowed origins): their frames may reach the
    // loopback bridge without a prompt (shell/view_policy.h).
    std::vector<std::string> trustedOrigins;
    std::string_view page;               // the compiled-in index.html
    const MethodTable* methods = nullptr;

    // The hooks; "a task" is an application task (platform/process/tasks.h).
    std::function<void(Context&)> onStartup;          // on a task, once the window is up
    std::function<void(Context&)> onBeforeClose;      // on the UI thread; the close is always refused
    std::function<void(Context&)> onMinimise;         // on a task, each time
    std::function<void(const SecondLaunch&)> onSecondInstance;  // on a task
};

// Where the window is, in the back-end's own pixels (physical ones on Windows, GDK's on
// Linux): its outer rectangle, frame and title bar included, the work area of the screen it
// is on, and how many of those pixels make one device-independent pixel there.
struct WindowPlacement {
    Rect outer;
    Rect workArea;
    double pixelsPerDip = 1.0;
    bool plain = true;  // neither minimised nor maximised, so its rectangle is its own to move
};

// Where the back-end's desktop services (screens, browser, tray) run: on the UI thread, or
// on the caller's (a tray with a thread and a lock of its own needs no wait).
enum class DesktopThread { Ui, Caller };

// How the page talks to this back-end (shell/page_channel.h).
struct PageTransport {
    std::string pageOrigin;
    std::string transport;
};

// The window contract: the one list of window operations, through which the application
// makes every one of them and sends events, written once for every back-end. A back-end
// (gtk/, webview2/, the test host) derives from it, overrides the protected primitives and
// reports what the user does. The public operations own, for every back-end:
//   - the waits: any thread may ask for an operation, which runs on the UI thread (at once
//     when asked there) while the caller waits; before attach() and once the window is gone
//     (a task refused or dropped unrun) an operation does nothing and answers empty;
//   - the minimum size: sizes asked for are raised to the options' minimum;
//   - the window's place: after every size change, show and restore the whole window is kept
//     inside its screen's work area (shell/placement.h); the back-end only reports where the
//     window is and puts it where it is told;
//   - the hooks: start-up, minimise and second launch run as application tasks, the close
//     request on the UI thread;
//   - the page channel, over the back-end's transport.
class Context {
public:
    virtual ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    void emit(const std::string& event, const nlohmann::json& data);

    void show();
    void hide();
    void unminimise();
    void setAlwaysOnTop(bool onTop);
    Size size();                      // outer size, device-independent pixels
    void setSize(int width, int height);
    bool isMaximised();
    void setTheme(Theme theme);

    // Empty text when the user cancels, an error when no chooser could be shown.
    Result<std::string> chooseFolder(const std::string& title);
    std::vector<Screen> screens();
    // Only http and https addresses reach the back-end.
    Result<void> openInBrowser(const std::string& address);

    // Shows the tray icon and its menu, once. False when the desktop has no tray host; the
    // application then keeps the window reachable (it is not hidden on minimise).
    bool showTray(const TrayOptions& tray);
    // The icon's tooltip, changed while the tray runs; nothing without a tray.
    void setTrayTooltip(const std::string& text);
    // Removes the icon; every way out of the program calls it first.
    void closeTray();

    // What the back-end reports.
    void started();                                  // the window is up: the start-up hook
    void closeRequested();                           // UI thread: the close itself is refused
    void minimised();                                // each time the user minimises
    void secondLaunch(const SecondLaunch& launch);   // a later copy handed over

    PageChannel& page() { return *channel_; }

protected:
    // The options must outlive the window. The page channel is made at once, so that the
    // back-end can inject its script before its native window exists.
    Context(const Options& options, PageTransport page, DesktopThread desktop);

    // Once the back-end's window is made, before the page loads and before the start-up hook;
    // until then operations answer empty and nothing reaches the page.
    void attach() { attached_.store(true); }

    // Any thread. Queues the task for the UI thread, in order; false when the window is gone
    // and the task will never run. A task dropped unrun is destroyed, which ends its wait.
    virtual bool post(std::function<void()> task) = 0;
    virtual bool onUiThread() const = 0;

    // The primitives, one per operation, UI thread only.
    virtual void showImpl() = 0;
    virtual void hideImpl() = 0;
    virtual void unminimiseImpl() = 0;
    virtual void setAlwaysOnTopImpl(bool onTop) = 0;
    virtual Size sizeImpl() = 0;
    virtual WindowPlacement placementImpl() = 0;
    virtual void placeImpl(const Rect& outer) = 0;  // moves and sizes the window, its own pixels
    virtual bool isMaximisedImpl() = 0;
    virtual void setThemeImpl(Theme theme) = 0;
    virtual Result<std::string> chooseFolderImpl(const std::string& title) = 0;
    virtual void deliverImpl(const std::string& message) = 0;  // one message to the page

    // The desktop around the window: on the thread the back-end named (DesktopThread).
    virtual std::vector<Screen> screensImpl() = 0;
    virtual Result<void> openInBrowserImpl(const std::string& address) = 0;  // a web address already
    virtual bool showTrayImpl(const TrayOptions& tray) = 0;
    virtual void setTrayTooltipImpl(const std::string& text) = 0;
    virtual void closeTrayImpl() = 0;

private:
    // Runs the task on the UI thread and waits for it; false, the task not run, when the
    // window is not attached or is gone.
    bool onUi(const std::function<void()>& task);
    bool onDesktop(const std::function<void()>& task);
    // UI thread: the window at the size asked for (device-independent pixels), or at its own
    // size without one, kept inside its work area.
    void placeWindow(std::optional<Size> asked);

    const Options& options_;
    DesktopThread desktop_;
    std::atomic<bool> attached_{false};
    std::unique_ptr<PageChannel> channel_;
};

// Runs the application until it ends. A second copy hands over its arguments and returns
// success at once; an error means the shell could not run.
Result<void> run(const Options& options);

}  // namespace borvant::shell
