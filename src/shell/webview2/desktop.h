#pragma once
// The run of the Windows shell, in the order of its steps: the single-instance lock, the
// main window, the page inside it, the start-up hook on a task of its own, the message loop.
// The page is a part of its own so that the window, the tray and the lock can run (and be
// tested) without a web view.
#include <functional>
#include <memory>
#include <string>

#include <windows.h>

#include <nlohmann/json.hpp>

#include "platform/result.h"
#include "shell/shell.h"
#include "shell/webview2/main_window.h"

namespace borvant::shell::webview2 {

// What the window shows; UI thread only, except emit.
class PageHost {
public:
    virtual ~PageHost() = default;
    virtual void emit(const std::string& event, const nlohmann::json& data) = 0;  // any thread
    virtual void fitTo(const RECT& clientArea) = 0;
    virtual void setVisible(bool visible) = 0;
    virtual void windowMoved() = 0;
    virtual void focus() = 0;
};

// Builds the page into the window before the window is shown. `stop` ends the run with an
// error, for failures that come later in the message loop.
using MakePage = std::function<Result<std::unique_ptr<PageHost>>(
    MainWindow& window, Context& context, const Options& options,
    std::function<void(const std::string& error)> stop)>;

// Runs until the application ends. Without makePage the window shows nothing and events
// go nowhere; everything else is the same.
Result<void> runDesktop(const Options& options, const MakePage& makePage);

}  // namespace borvant::shell::webview2
