#include "shell/webview2/desktop.h"

#include <mutex>

#include <objbase.h>

#include "base/log.h"
#include "platform/process/exit_process.h"
#include "shell/webview2/desktop_services.h"
#include "shell/webview2/single_instance.h"
#include "shell/webview2/tray.h"
#include "shell/webview2/web_view.h"

namespace borvant::shell::webview2 {
namespace {

// The window, the page in it and the tray, as the window host sees them. Screens, the
// browser and the tray run on the caller's thread: the tray has a thread and a lock of its own.
class DesktopWindow final : public NativeWindow {
public:
    explicit DesktopWindow(MainWindow& window) : window_(window) {}

    void setPage(PageHost* page) { page_ = page; }

    bool post(std::function<void()> task) override { return window_.post(std::move(task)); }
    bool onUiThread() const override { return window_.onWindowThread(); }
    void show() override { window_.show(); }
    void hide() override { window_.hide(); }
    void unminimise() override { window_.unminimise(); }
    void setAlwaysOnTop(bool onTop) override { window_.setAlwaysOnTop(onTop); }
    Size size() override { return window_.size(); }
    WindowPlacement placement() override { return window_.placement(); }
    void place(const Rect& outer) override { window_.place(outer); }
    bool isMaximised() override { return window_.isMaximised(); }
    void setTheme(Theme theme) override { window_.setTheme(theme); }
    // The window's thread is in a single-threaded apartment and owns the dialog's owner.
    Result<std::string> chooseFolder(const std::string& title) override {
        return webview2::chooseFolder(window_.handle(), title);
    }
    void deliver(const std::string& message) override {
        if (page_) page_->deliver(message);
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
    bool trayShown() {
        std::lock_guard lock(trayMutex_);
        return tray_ && !trayClosed_;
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
    std::unique_ptr<WindowHost> host;
    std::unique_ptr<SingleInstance> lock;
    std::unique_ptr<MainWindow> window;
    std::unique_ptr<DesktopWindow> native;
    std::unique_ptr<PageHost> page;
};

// The page's close dialog, natively, for when no page is up to show it: quit, or hide the
// window to the tray (offered only when there is a tray to bring it back from).
void askHowToClose(Desktop& desktop) {
    bool tray = desktop.native->trayShown();
    std::wstring text = tray ? L"程序界面正在恢复，暂时无法显示。\n\n“是”：退出程序\n“否”：放入系统托盘\n“取消”：返回"
                             : L"程序界面正在恢复，暂时无法显示。\n\n“确定”：退出程序\n“取消”：返回";
    logLine("The close button was pressed while the page is not up; the close choice is asked natively");
    int choice = MessageBoxW(desktop.window->handle(), text.c_str(), L"关闭 Borvant",
                             (tray ? MB_YESNOCANCEL : MB_OKCANCEL) | MB_ICONQUESTION);
    if (choice == IDYES || choice == IDOK) {
        // As QuitApp: tasks may still use the application, so it ends at once, nothing torn down.
        desktop.native->closeTray();
        platform::exitProcess(0);
    } else if (choice == IDNO) {
        desktop.window->hide();
    }
}

}  // namespace

Result<void> runDesktop(const Options& options, const MakePage& makePage) {
    auto* desktop = new Desktop();
    desktop->host = std::make_unique<WindowHost>(options, PageTransport{pageOrigin, webMessageTransport},
                                                 DesktopThread::Caller);
    auto lock = SingleInstance::acquire(options.singleInstanceId, currentLaunch(), [desktop](const SecondLaunch& launch) {
        desktop->host->secondLaunch(launch);
    });
    if (!lock) return lock.failure();
    if (lock.value()->role() == SingleInstance::Role::HandedOver) return {};
    desktop->lock = std::move(lock.value());

    // The web view and the folder chooser need the window's thread in a single-threaded apartment.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);

    WindowHooks hooks;
    hooks.onCloseRequested = [desktop] {
        if (desktop->page && !desktop->page->showing()) askHowToClose(*desktop);
        else desktop->host->closeRequested();
    };
    hooks.onMinimised = [desktop] { desktop->host->minimised(); };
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
    if (!window) return window.failure();
    desktop->window = std::move(window.value());
    desktop->native = std::make_unique<DesktopWindow>(*desktop->window);
    desktop->host->attach(*desktop->native);

    if (makePage) {
        auto page = makePage(*desktop->window, *desktop->host, options, [desktop](const std::string& error) {
            desktop->window->stop(fail(error));
        });
        if (!page) return page.failure();
        desktop->page = std::move(page.value());
        desktop->native->setPage(desktop->page.get());
    }

    ShowWindow(desktop->window->handle(), SW_SHOWNORMAL);
    UpdateWindow(desktop->window->handle());
    desktop->host->started();
    auto outcome = desktop->window->runMessageLoop();
    if (!outcome) {
        // The view failed: nothing of the program stays on screen behind the message about it.
        ShowWindow(desktop->window->handle(), SW_HIDE);
        desktop->native->closeTray();
    }
    return outcome;
}

}  // namespace borvant::shell::webview2
