#include <gtk/gtk.h>

#include "shell/gtk/main_window.h"
#include "shell/gtk/single_instance.h"
#include "shell/shell.h"

namespace borvant::shell {

Result<void> run(const Options& options) {
    // Lives until the process ends: tasks may use it until then.
    auto* window = new gtk::MainWindow(options);
    // The lock comes first: a second copy hands over and ends before it opens any window.
    std::unique_ptr<gtk::SingleInstance> instance;
    if (!options.singleInstanceId.empty()) {
        instance = gtk::SingleInstance::acquire(options.singleInstanceId, gtk::thisLaunch(),
                                                [window](const SecondLaunch& launch) { window->secondLaunch(launch); });
        if (!instance) return {};
    }

    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display (is DISPLAY set?)");
    window->open();
    window->present();
    window->started();
    gtk_main();
    return {};
}

}  // namespace borvant::shell
