#pragma once
// The notification-area icon with its menu. It lives on an operating-system thread of its
// own: its hidden window, its icon and its message loop stay there for the life of the process.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "base/result.h"
#include "shell/shell.h"

namespace borvant::shell::webview2 {

class Tray {
public:
    // Starts the tray's thread and returns once its window and icon exist. The menu opens
    // on release of the left or the right button; item clicks run on the tray's thread.
    static Result<std::shared_ptr<Tray>> start(const TrayOptions& options);

    // Changes the icon's tooltip; from any thread.
    void setTooltip(const std::string& text);

    // Removes the icon; from any thread. An icon still shown when the process ends normally
    // (returning from main, or exit) is removed then.
    void close();

    HWND window() const { return window_; }

private:
    struct Running;
    Tray() = default;
    HWND window_ = nullptr;
    std::shared_ptr<Running> running_;
};

// The icon in `ico` whose size best fits width × height pixels; an error for bytes that are
// not a well-formed icon file.
Result<HICON> iconFromIcoBytes(std::string_view ico, int width, int height);

}  // namespace borvant::shell::webview2
