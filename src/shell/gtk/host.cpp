#include <gtk/gtk.h>

#include "shell/gtk/main_window.h"
#include "shell/gtk/single_instance.h"
#include "shell/shell.h"
#include "shell/window_host.h"

namespace borvant::shell {

Result<void> run(const Options& options) {
    // Lives until the process ends, with the window: tasks may use it until then.
    auto* host = new WindowHost(options, gtk::pageTransport(), DesktopThread::Ui);
    // The lock comes first: a second copy hands over and ends before it opens any window.
    std::unique_ptr<gtk::SingleInstance> instance;
    if (!options.singleInstanceId.empty()) {
        instance = gtk::SingleInstance::acquire(options.singleInstanceId, gtk::thisLaunch(),
                                                [host](const SecondLaunch& launch) { host->secondLaunch(launch); });
        if (!instance) return {};
    }

    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display (is DISPLAY set?)");
    auto* window = new gtk::MainWindow(options, *host);
    window->present();
    host->started();
    gtk_main();
    return {};
}

}  // namespace borvant::shell
