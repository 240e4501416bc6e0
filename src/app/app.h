#pragma once
// The one application object: the page calls its exported methods by name through the
// shell. It lives for the whole process.
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "bridge/bridge.h"
#include "shell/method_table.h"
#include "shell/shell.h"

namespace borvant {

class App {
public:
    explicit App(std::string toolFolder) : toolFolder_(std::move(toolFolder)) {}

    // The shell's start-up hook, on a task of its own.
    void startup(shell::Context& context);

    // Window and tray control (window_control.cpp).
    // Brings the window forward now, or once start-up has the context; exactly once.
    void activateWindow();
    // The before-close hook: the window comes back and the page shows its close dialog.
    void beforeClose(shell::Context& context);
    // Each minimise, on a task of its own: hidden to the tray once start-up ran and a tray
    // exists (without a tray the window could never come back).
    void minimised(shell::Context& context);
    // Starts the tray on a task of its own and returns at once.
    void initTray(shell::Context& context);
    // The tray's tooltip tells whether the accelerator really listens; called after every
    // start and stop of the bridge and once the tray is shown.
    void showAcceleratorState();

    // Every method the page may call, by name.
    shell::MethodTable methodTable();

    const std::string& toolFolder() const { return toolFolder_; }

    // Links a stock code into Tdx; failures go to the message box (methods_tdx.cpp). The
    // bridge's /link route calls it too.
    void LinkStock(const std::string& code);

    std::mutex mu;                     // guards ctx and windowPending
    shell::Context* ctx = nullptr;     // empty until start-up stores it, then never changed
    bool windowPending = false;        // a request to show the window arrived before ctx

    // Window and tray control: the last tab SwitchTab was told of, under its own lock, and
    // whether the tray is shown.
    std::mutex tabMu;
    std::string lastTab = "hq";
    std::atomic<bool> trayShown{false};
    std::mutex trayTipMu;              // one tooltip change at a time, each from the state it read

    // The accelerator: the loopback bridge server, started by start-up (methods_bridge.cpp).
    // Shared with the start-up task, which may still run when a short-lived App (a test) ends.
    std::shared_ptr<bridge::Bridge> bridgeServer =
        std::make_shared<bridge::Bridge>(bridge::shippedSettings(), bridgeServices());

private:
    bridge::BridgeServices bridgeServices();

    std::string toolFolder_;           // the folder of the running executable, or "."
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
