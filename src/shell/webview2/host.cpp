// shell::run on Windows: the desktop run with the WebView2 view as its page.
#include "base/environment.h"
#include "base/log.h"
#include "base/path_text.h"
#include "platform/desktop/webview_runtime.h"
#include "platform/process/tasks.h"
#include "shell/page_channel.h"
#include "shell/shell.h"
#include "shell/webview2/desktop.h"
#include "shell/webview2/web_view.h"

namespace borvant::shell {
namespace {

using namespace webview2;

// The view's user data (local storage, cache) lives per user, not beside the program, whose
// folder may not be writable. WEBVIEW2_USER_DATA_FOLDER, when set, wins, as with Microsoft's loader.
std::string userDataFolder(const Options& options) {
    auto chosen = environmentValue("WEBVIEW2_USER_DATA_FOLDER");
    if (chosen && !chosen->empty()) return *chosen;
    std::string base = environmentValue("LOCALAPPDATA").value_or(".");
    std::string name = options.dataFolderName.empty() ? "Borvant" : options.dataFolderName;
    return joinPath({base, name, "WebView2"}, PathStyle::Windows);
}

Result<std::unique_ptr<PageHost>> makeWebViewPage(MainWindow& window, const Options& options,
                                                  std::function<void(const std::string&)> stop) {
    if (!options.methods) return fail("the shell was given no methods");
    auto runtime = platform::findWebViewRuntime(*platform::systemWebViewRuntimeServices());
    if (!runtime) return runtime.failure();

    PageSetup setup;
    setup.page = options.page;
    setup.hostScript = window.page().hostScript();
    setup.onMessage = [&window](const std::string& message, const std::string& origin) {
        window.page().receive(message, MessageSource{origin});
    };
    setup.onFailure = std::move(stop);
    // ShellExecuteW may take its time: not on the window's thread.
    setup.openInBrowser = [&window](const std::string& address) {
        platform::runTask([&window, address] {
            auto opened = window.openInBrowser(address);
            if (!opened) logLine("Could not open " + address + ": " + opened.error());
        });
    };
    setup.trustedOrigins = options.trustedOrigins;
#ifdef BORVANT_DEVELOPMENT_BUILD
    setup.devTools = true;
#endif
    auto view = WebView::create(window.handle(), runtime.value(), userDataFolder(options), std::move(setup));
    if (!view) return view.failure();
    return std::unique_ptr<PageHost>(std::move(view.value()));
}

}  // namespace

Result<void> run(const Options& options) { return runDesktop(options, makeWebViewPage); }

}  // namespace borvant::shell
