#include "shell/webview2/desktop.h"

#include <thread>

#include <objbase.h>

#include "platform/log.h"
#include "shell/webview2/desktop_services.h"
#include "shell/webview2/single_instance.h"
#include "shell/webview2/tray.h"

namespace borvant::shell::webview2 {
namespace {

// The application's handle on the window: every operation goes to the window's thread.
class WindowContext final : public Context {
public:
    explicit WindowContext(MainWindow& window) : window_(window) {}

    void setPage(PageHost* page) { page_ = page; }

    void emit(const std::string& event, const nlohmann::json& data) override {
        if (page_) page_->emit(event, data);
    }
    void show() override { window_.onWindowThread([this] { window_.show(); }); }
    void hide() override { window_.onWindowThread([this] { window_.hide(); }); }
    void unminimise() override { window_.onWindowThread([this] { window_.unminimise(); }); }
    void setAlwaysOnTop(bool onTop) override { window_.onWindowThread([this, onTop] { window_.setAlwaysOnTop(onTop); }); }
    Size size() override { return window_.onWindowThread([this] { return window_.size(); }); }
    void setSize(int width, int height) override {
        window_.onWindowThread([this, width, height] { window_.setSize(width, height); });
    }
    bool isMaximised() override { return window_.onWindowThread([this] { return window_.isMaximised(); }); }
    void setTheme(Theme theme) override { window_.onWindowThread([this, theme] { window_.setTheme(theme); }); }

    // The dialog runs on the window's thread, which is in a single-threaded apartment and
    // owns the window the dialog belongs to.
    Result<std::string> chooseFolder(const std::string& title) override {
        return window_.onWindowThread([this, title]() -> Result<std::string> {
            return webview2::chooseFolder(window_.handle(), title);
        });
    }
    std::vector<Screen> screens() override { return listScreens(); }
    Result<void> openInBrowser(const std::string& address) override { return webview2::openInBrowser(address); }

    bool showTray(const TrayOptions& options) override {
        std::lock_guard lock(trayMutex_);
        if (trayClosed_) return false;  // the program is on its way out
        if (tray_) return true;
        auto started = Tray::start(options);
        if (!started) {
            logLine("The tray could not be started: " + started.error());
            return false;
        }
        tray_ = started.value();
        return true;
    }
    void setTrayTooltip(const std::string& text) override {
        std::lock_guard lock(trayMutex_);
        if (tray_) tray_->setTooltip(text);
    }
    void closeTray() override {
        std::lock_guard lock(trayMutex_);
        trayClosed_ = true;
        if (tray_) tray_->close();
    }

private:
    MainWindow& window_;
    PageHost* page_ = nullptr;
    std::mutex trayMutex_;
    std::shared_ptr<Tray> tray_;
    bool trayClosed_ = false;
};

// Everything the run makes. It is never destroyed: hooks on other tasks may use it until the
// process ends, which happens without tearing anything down in order.
struct Desktop {
    std::unique_ptr<SingleInstance> lock;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<WindowContext> context;
    std::unique_ptr<PageHost> page;
};

}  // namespace

Result<void> runDesktop(const Options& options, const MakePage& makePage) {
    auto lock = SingleInstance::acquire(options.singleInstanceId, currentLaunch(), [&options](const SecondLaunch& launch) {
        if (options.onSecondInstance) std::thread([&options, launch] { options.onSecondInstance(launch); }).detach();
    });
    if (!lock) return fail(lock.error());
    if (lock.value()->role() == SingleInstance::Role::HandedOver) return {};

    // The web view and the folder chooser need the window's thread in a single-threaded apartment.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

    auto* desktop = new Desktop();
    desktop->lock = std::move(lock.value());
    WindowHooks hooks;
    hooks.onCloseRequested = [desktop, &options] {
        if (options.onBeforeClose) options.onBeforeClose(*desktop->context);
    };
    hooks.onMinimised = [desktop, &options] {
        if (options.onMinimise) std::thread([desktop, &options] { options.onMinimise(*desktop->context); }).detach();
    };
    hooks.onResized = [desktop](const RECT& client) {
        if (desktop->page) desktop->page->fitTo(client);
    };
    hooks.onShownOrHidden = [desktop](bool visible) {
        if (desktop->page) desktop->page->setVisible(visible);
    };
    hooks.onMoved = [desktop] {
        if (desktop->page) desktop->page->windowMoved();
    };
    hooks.onFocused = [desktop] {
        if (desktop->page) desktop->page->focus();
    };
    auto window = MainWindow::create(options, std::move(hooks));
    if (!window) return fail(window.error());
    desktop->window = std::move(window.value());
    desktop->context = std::make_unique<WindowContext>(*desktop->window);

    if (makePage) {
        auto page = makePage(*desktop->window, *desktop->context, options, [desktop](const std::string& error) {
            desktop->window->stop(fail(error));
        });
        if (!page) return fail(page.error());
        desktop->page = std::move(page.value());
        desktop->context->setPage(desktop->page.get());
    }

    ShowWindow(desktop->window->handle(), SW_SHOWNORMAL);
    UpdateWindow(desktop->window->handle());
    if (options.onStartup) std::thread([desktop, &options] { options.onStartup(*desktop->context); }).detach();
    auto outcome = desktop->window->runMessageLoop();
    if (!outcome) {
        // The view failed: nothing of the program stays on screen behind the message about it.
        ShowWindow(desktop->window->handle(), SW_HIDE);
        desktop->context->closeTray();
    }
    return outcome;
}

}  // namespace borvant::shell::webview2
