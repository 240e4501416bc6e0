#pragma once
// The run of the Windows shell, in the order of its steps: the single-instance lock, the
// main window, the page inside it, the start-up hook, the message loop.
// The page is a part of its own so that the window, the tray and the lock can run (and be
// tested) without a web view.
#include <functional>
#include <memory>
#include <string>

#include <windows.h>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "shell/shell.h"
#include "shell/webview2/main_window.h"
#include "shell/window_host.h"

namespace borvant::shell::webview2 {

// What the window shows; UI thread only.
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

// Builds the page into the window before the window is shown. `stop` ends the run with an
// error, for failures that come later in the message loop.
using MakePage = std::function<Result<std::unique_ptr<PageHost>>(
    MainWindow& window, WindowHost& host, const Options& options,
    std::function<void(const std::string& error)> stop)>;

// Runs until the application ends. Without makePage the window shows nothing and events
// go nowhere; everything else is the same.
Result<void> runDesktop(const Options& options, const MakePage& makePage);

}  // namespace borvant::shell::webview2
