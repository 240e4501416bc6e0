#pragma once
// The run of the Windows shell, in the order of its steps: the single-instance lock, the
// main window, the page inside it, the start-up hook, the message loop.
// The page is a part of its own so that the window, the tray and the lock can run (and be
// tested) without a web view.
#include <functional>
#include <memory>
#include <string>

#include "base/result.h"
#include "shell/shell.h"
#include "shell/webview2/main_window.h"

namespace borvant::shell::webview2 {

// Builds the page into the window before the window is shown. `stop` ends the run with an
// error, for failures that come later in the message loop.
using MakePage = std::function<Result<std::unique_ptr<PageHost>>(
    MainWindow& window, const Options& options, std::function<void(const std::string& error)> stop)>;

// Runs until the application ends. Without makePage the window shows nothing and events
// go nowhere; everything else is the same.
Result<void> runDesktop(const Options& options, const MakePage& makePage);

}  // namespace borvant::shell::webview2
