// shell::run on Windows: the desktop run with the WebView2 view as its page.
#include "base/environment.h"
#include "base/log.h"
#include "base/path_text.h"
#include "platform/desktop/webview_runtime.h"
#include "platform/process/tasks.h"
#include "shell/shell.h"
#include "shell/webview2/desktop.h"
#include "shell/webview2/web_view.h"

namespace borvant::shell {
namespace {

using namespace webview2;

// The page in a WebView2 view; the window host's page channel talks through it.
class WebViewPage final : public PageHost {
public:
    void attach(std::unique_ptr<WebView> view) { view_ = std::move(view); }

    void deliver(const std::string& message) override {
        if (view_) view_->postMessage(message);
    }
    void fitTo(const RECT& clientArea) override { view_->fitTo(clientArea); }
    void setVisible(bool visible) override { view_->setVisible(visible); }
    void windowMoved() override { view_->windowMoved(); }
    void focus() override { view_->focus(); }
    bool showing() const override { return view_->pageShowing(); }

private:
    std::unique_ptr<WebView> view_;
};

// The view's user data (local storage, cache) lives per user, not beside the program, whose
// folder may not be writable. WEBVIEW2_USER_DATA_FOLDER, when set, wins, as with Microsoft's loader.
std::string userDataFolder(const Options& options) {
    auto chosen = environmentValue("WEBVIEW2_USER_DATA_FOLDER");
    if (chosen && !chosen->empty()) return *chosen;
    std::string base = environmentValue("LOCALAPPDATA").value_or(".");
    std::string name = options.dataFolderName.empty() ? "Borvant" : options.dataFolderName;
    return joinPath({base, name, "WebView2"}, PathStyle::Windows);
}

Result<std::unique_ptr<PageHost>> makeWebViewPage(MainWindow& window, WindowHost& host, const Options& options,
                                                  std::function<void(const std::string&)> stop) {
    if (!options.methods) return fail("the shell was given no methods");
    auto runtime = platform::findWebViewRuntime(*platform::systemWebViewRuntimeServices());
    if (!runtime) return runtime.failure();

    auto page = std::make_unique<WebViewPage>();
    PageSetup setup;
    setup.page = options.page;
    setup.hostScript = host.page().hostScript();
    setup.onMessage = [&host](const std::string& message, const std::string& origin) {
        host.page().receive(message, MessageSource{origin});
    };
    setup.onFailure = std::move(stop);
    // ShellExecuteW may take its time: not on the window's thread.
    setup.openInBrowser = [&host](const std::string& address) {
        platform::runTask([&host, address] {
            auto opened = host.openInBrowser(address);
            if (!opened) logLine("Could not open " + address + ": " + opened.error());
        });
    };
    setup.trustedOrigins = options.trustedOrigins;
#ifdef BORVANT_DEVELOPMENT_BUILD
    setup.devTools = true;
#endif
    auto view = WebView::create(window.handle(), runtime.value(), userDataFolder(options), std::move(setup));
    if (!view) return view.failure();
    page->attach(std::move(view.value()));
    return std::unique_ptr<PageHost>(std::move(page));
}

}  // namespace

Result<void> run(const Options& options) { return runDesktop(options, makeWebViewPage); }

}  // namespace borvant::shell
