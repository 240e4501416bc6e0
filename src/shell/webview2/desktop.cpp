#include "shell/webview2/desktop.h"

#include <objbase.h>

#include "shell/webview2/single_instance.h"
#include "shell/webview2/web_view.h"

namespace borvant::shell::webview2 {

// The window and the lock are never destroyed: hooks on other tasks may use them until the
// process ends, which happens without tearing anything down in order.
Result<void> runDesktop(const Options& options, const MakePage& makePage) {
    auto* window = new MainWindow(options, PageTransport{pageOrigin, webMessageTransport});
    auto lock = SingleInstance::acquire(options.singleInstanceId, currentLaunch(), [window](const SecondLaunch& launch) {
        window->secondLaunch(launch);
    });
    if (!lock) return lock.failure();
    if (lock.value()->role() == SingleInstance::Role::HandedOver) return {};
    (void)lock.value().release();  // held until the process ends

    // The web view and the folder chooser need the window's thread in a single-threaded apartment.
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    if (auto opened = window->open(); !opened) return opened;

    if (makePage) {
        auto page = makePage(*window, options, [window](const std::string& error) { window->stop(fail(error)); });
        if (!page) return page.failure();
        window->setPage(std::move(page.value()));
    }

    ShowWindow(window->handle(), SW_SHOWNORMAL);
    UpdateWindow(window->handle());
    window->started();
    auto outcome = window->runMessageLoop();
    if (!outcome) {
        // The view failed: nothing of the program stays on screen behind the message about it.
        ShowWindow(window->handle(), SW_HIDE);
        window->closeTray();
    }
    return outcome;
}

}  // namespace borvant::shell::webview2
