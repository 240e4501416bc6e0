#pragma once
// The desktop web-view shell: one window hosting the compiled-in page, whose script calls the
// named methods of a MethodTable through `window.host`. Back-ends: webview2/ (Windows),
// gtk/ (Linux). The page and the application object never know which one hosts them.
#include <cstdint>
#include <functional>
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

// The handle through which the application makes every window operation and sends events.
// All operations may be called from any thread; the back-end carries them to the UI thread.
class Context {
public:
    virtual ~Context() = default;

    virtual void emit(const std::string& event, const nlohmann::json& data) = 0;

    virtual void show() = 0;
    virtual void hide() = 0;
    virtual void unminimise() = 0;
    virtual void setAlwaysOnTop(bool onTop) = 0;
    virtual Size size() = 0;                      // outer size, device-independent pixels
    virtual void setSize(int width, int height) = 0;
    virtual bool isMaximised() = 0;
    virtual void setTheme(Theme theme) = 0;

    // Empty text when the user cancels, an error when no chooser could be shown.
    virtual Result<std::string> chooseFolder(const std::string& title) = 0;
    virtual std::vector<Screen> screens() = 0;
    virtual Result<void> openInBrowser(const std::string& address) = 0;

    // Shows the tray icon and its menu, once. False when the desktop has no tray host; the
    // application then keeps the window reachable (it is not hidden on minimise).
    virtual bool showTray(const TrayOptions& tray) = 0;
    // The icon's tooltip, changed while the tray runs; nothing without a tray.
    virtual void setTrayTooltip(const std::string& text) = 0;
    // Removes the icon; every way out of the program calls it first.
    virtual void closeTray() = 0;
};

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

// Runs the application until it ends. A second copy hands over its arguments and returns
// success at once; an error means the shell could not run.
Result<void> run(const Options& options);

}  // namespace borvant::shell
