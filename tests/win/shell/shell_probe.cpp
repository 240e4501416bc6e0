// The Windows shell run without its web view, wired to the real App by the main sequence's
// own window options, and writing what its hooks saw to the file named by BORVANT_PROBE_RECORD.
#include <cstdio>
#include <chrono>
#include <mutex>
#include <thread>

#include "app/app.h"
#include "app/main_sequence.h"
#include "base/environment.h"
#include "base/log.h"
#include "platform/desktop/dpi_awareness.h"
#include "shell/second_launch.h"
#include "shell/webview2/desktop.h"
#include "support/eventually.h"
#include "support/test_app.h"

namespace {

std::mutex recordMutex;

void record(const std::string& line) {
    std::lock_guard lock(recordMutex);
    auto path = borvant::environmentValue("BORVANT_PROBE_RECORD");
    if (!path) return;
    if (std::FILE* file = std::fopen(path->c_str(), "ab")) {
        std::fprintf(file, "%s\n", line.c_str());
        std::fclose(file);
    }
}

}  // namespace

int main() {
    using namespace borvant;
    platform::enableDPIAwareness();
    App& app = testing_support::newTestApp();
    shell::MethodTable methods;
    // The main sequence's own wiring of the hooks, each also written down for the test.
    shell::Options options = windowOptions(app, methods);
    options.title = "Borvant shell probe";
    options.singleInstanceId = "Borvant_ShellProbe_Lock";
    options.onStartup = [&app, startup = options.onStartup](shell::Context& context) {
        startup(context);
        // Start-up is done for the tests once the tray (started on a task of its own) is up.
        bool tray = testing_support::eventually([&] { return app.trayShown(); }, std::chrono::seconds(5));
        record(tray ? "startup" : "startup without tray");
    };
    options.onBeforeClose = [beforeClose = options.onBeforeClose](shell::Context& context) {
        beforeClose(context);
        record("before-close");
    };
    options.onMinimise = [minimise = options.onMinimise](shell::Context& context) {
        minimise(context);
        record("minimised");
    };
    options.onSecondInstance = [secondInstance = options.onSecondInstance](const shell::SecondLaunch& launch) {
        record("second-launch " + shell::encodeLaunch(launch));
        secondInstance(launch);
    };
    auto result = shell::webview2::runDesktop(options, nullptr);
    if (!result) {
        logLine(result.error());
        return 1;
    }
    return 0;
}
