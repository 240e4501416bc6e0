#include <gtk/gtk.h>

#include <thread>

#include "shell/gtk/main_window.h"
#include "shell/gtk/single_instance.h"
#include "shell/gtk/ui_thread.h"
#include "shell/shell.h"

namespace borvant::shell {

Result<void> run(const Options& options) {
    // The lock comes first: a second copy hands over and ends before it opens any window.
    std::unique_ptr<gtk::SingleInstance> instance;
    if (!options.singleInstanceId.empty()) {
        instance = gtk::SingleInstance::acquire(options.singleInstanceId, gtk::thisLaunch(),
                                                [&options](const SecondLaunch& launch) {
                                                    if (options.onSecondInstance) options.onSecondInstance(launch);
                                                });
        if (!instance) return {};
    }

    if (!gtk_init_check(nullptr, nullptr)) return fail("cannot open the display (is DISPLAY set?)");
    gtk::adoptUiThread();
    gtk::MainWindow window(options);
    window.present();
    if (options.onStartup) std::thread([&options, &window] { options.onStartup(window); }).detach();
    gtk_main();
    return {};
}

}  // namespace borvant::shell
