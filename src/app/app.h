#pragma once
// The one application object: the page calls its exported methods by name through the
// shell. It lives for the whole process: tasks and hooks use it until the process ends.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "backup/work_slot.h"
#include "bridge/bridge.h"
#include "shell/method_table.h"
#include "shell/shell.h"
#include "app/system_services.h"
#include "app/window_slot.h"

namespace borvant {

// What the App is made with: where the tool runs and how its bridge listens. The main sequence
// passes the shipped settings; tests pass their own, with the bridge on a free port.
struct AppSettings {
    std::string toolFolder;  // the folder of the running executable, or "."
    bridge::Settings bridge;
};

// The settings the program ships with, for a tool in `toolFolder`.
AppSettings shippedAppSettings(std::string toolFolder);

class App {
public:
    // The settings and the services come from the composition root (main_sequence.cpp with
    // systemServices()), or from a test's own.
    App(AppSettings settings, SystemServices services);

    // The shell's start-up hook, on an application task: the tray first, then the bridge on a
    // task of its own, so that neither waits for the other.
    void startup(shell::Context& context);

    // Window and tray control (window_control.cpp).
    // Brings the window forward now, or once start-up has the context; exactly once.
    void activateWindow();
    // The before-close hook: the window comes back and the page shows its close dialog.
    void beforeClose(shell::Context& context);
    // Each minimise, on an application task: hidden to the tray once start-up ran and a tray
    // exists (without a tray the window could never come back).
    void minimised(shell::Context& context);
    // Starts the tray on an application task and returns at once.
    void initTray(shell::Context& context);
    // The tray's tooltip tells whether the accelerator really listens, once start-up's start of
    // the bridge has ended; called then, after every start and stop, and once the tray is shown.
    void showAcceleratorState();

    // Every method the page may call, by name.
    shell::MethodTable methodTable();

    const std::string& toolFolder() const { return toolFolder_; }
    // The real services, or a test's fakes; made once, used by every method.
    const SystemServices& services() const { return services_; }

    // Links a stock code into Tdx; failures go to the message box (methods_tdx.cpp). The
    // bridge's /link route calls it too.
    void LinkStock(const std::string& code);

    // The window's context once start-up stored it, else nothing.
    shell::Context* window() const { return window_.get(); }
    // Whether a request to show the window waits for start-up.
    bool windowPending() const { return window_.pending(); }
    bool trayShown() const { return trayShown_.load(); }
    // The accelerator: the loopback bridge server, started by start-up (methods_bridge.cpp).
    bridge::Bridge& bridge() { return *bridge_; }
    // Whether the page's tab changed from the last one it told of (remembering the new one).
    bool switchTab(const std::string& name);
    // The one backup or restore that may run; quitting stops it first (methods_backup.cpp).
    backup::WorkSlot& work() { return work_; }
    // Quits the process, stopping a running backup or restore first so that it leaves a
    // consistent state.
    [[noreturn]] void quit();

private:
    std::string toolFolder_;           // the folder of the running executable, or "."
    SystemServices services_;
    WindowSlot window_;
    std::mutex tabMu_;
    std::string lastTab_ = "hq";
    std::atomic<bool> trayShown_{false};
    std::mutex traySetUpMu_;           // held while the tray is shown: a minimise then waits for its answer
    std::atomic<bool> bridgeStartEnded_{false};  // start-up's start of the bridge has answered
    std::mutex trayTipMu_;             // one tooltip change at a time, each from the state it read
    std::unique_ptr<bridge::Bridge> bridge_;
    backup::WorkSlot work_;
};

// Each subsystem's methods, added to the table by App::methodTable().
void addTdxMethods(App& app, shell::MethodTable& table);
void addWindowMethods(App& app, shell::MethodTable& table);
void addBackupMethods(App& app, shell::MethodTable& table);
void addBridgeMethods(App& app, shell::MethodTable& table);
void addFontsMethods(App& app, shell::MethodTable& table);

// Shows the window, unminimises it and brings it in front, leaving it not always on top.
void restoreMainWindow(shell::Context* ctx);

}  // namespace borvant
