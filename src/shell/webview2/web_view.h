#pragma once
// The WebView2 view inside the main window: created from the runtime's client library without
// Microsoft's loader, it shows the compiled-in page under a private host name, runs the host
// script before the page's own, and passes on only the messages of that page. It is the page
// the main window hosts.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <windows.h>

#include "base/result.h"
#include "platform/desktop/webview_runtime.h"
#include "shell/webview2/main_window.h"

namespace borvant::shell::webview2 {

// The page's stable origin; its local storage persists under it between runs.
inline constexpr const char* pageOrigin = "https://borvant.example";

// How the host script talks to this view: web messages both ways.
inline constexpr const char* webMessageTransport =
    "{ send: (text) => window.chrome.webview.postMessage(text),"
    " listen(receive) { window.chrome.webview.addEventListener(\"message\", (event) => receive(event.data)); } }";

struct PageSetup {
    std::string_view page;      // served as pageOrigin + "/"
    std::string hostScript;     // runs before the page's script
    // Each text message with the origin of the document that sent it; UI thread.
    std::function<void(const std::string& message, const std::string& origin)> onMessage;
    std::function<void(const std::string& error)> onFailure;  // the view could not be made
    // A web address the page may not show itself (a top-level navigation away from the page, a
    // new window), for the default browser; UI thread.
    std::function<void(const std::string& address)> openInBrowser;
    std::vector<std::string> trustedOrigins;  // may reach the loopback bridge (shell/view_policy.h)
    bool devTools = false;                    // a development build
};

class WebView final : public PageHost {
public:
    // Starts creating the view in `window` (on the UI thread, in a single-threaded apartment);
    // the steps finish later in the message loop. An error when the runtime cannot be loaded.
    static Result<std::unique_ptr<WebView>> create(HWND window, const platform::WebViewRuntime& runtime,
                                                   const std::string& userDataFolder, PageSetup setup);
    ~WebView() override;

    // UI thread only. Hands one text message to the page (a web message); messages given
    // before the view exists follow once it does.
    void deliver(const std::string& text) override;
    void fitTo(const RECT& clientArea) override;
    void setVisible(bool visible) override;
    void windowMoved() override;
    void focus() override;
    // Whether the page is up and answering (it has posted since it was last opened): after a
    // crash, until the page is back, nothing there can show the close dialog.
    bool showing() const override;

private:
    struct State;
    explicit WebView(std::shared_ptr<State> state);
    std::shared_ptr<State> state_;
};

}  // namespace borvant::shell::webview2
