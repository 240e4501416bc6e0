// Bringing the window forward, the close and minimise hooks, and the tray.
#include <chrono>

#include "app/app.h"
#include "app/page.h"
#include "platform/process/exit_process.h"
#include "platform/process/tasks.h"

namespace borvant {

void restoreMainWindow(shell::Context* ctx) {
    if (!ctx) return;
    ctx->show();
    ctx->unminimise();
    // On top and back: in front of other programs' windows, and never left on top.
    ctx->setAlwaysOnTop(true);
    ctx->setAlwaysOnTop(false);
    ctx->emit("window-restored", nlohmann::json::array());  // the page's topmost switch goes off
}

void App::activateWindow() {
    // Before start-up the request waits for it; start-up restores the window then.
    restoreMainWindow(window_.getOrRemember());
}

void App::beforeClose(shell::Context& context) {
    restoreMainWindow(&context);
    // Without a tray the dialog does not offer hiding the window: it could not come back.
    // It also tells whether a backup or restore runs: quitting then stops it, and says so.
    context.emit("show-close-dialog", nlohmann::json::array({trayShown(), work_.busy()}));
}

void App::quit() {
    // A running backup or restore stops before its next file and writes its record first.
    (void)work_.stopAndWait(std::chrono::seconds(60));
    // The icon goes first: Windows keeps the icon of an ended process until the pointer passes.
    if (auto* ctx = window()) ctx->closeTray();
    platform::exitProcess(0);
}

void App::minimised(shell::Context& context) {
    // The icon can be in the tray a moment before showTray has answered.
    std::lock_guard settingUp(traySetUpMu_);
    if (window() && trayShown()) context.hide();
}

void App::initTray(shell::Context& context) {
    platform::runTask([this, &context] {
        shell::TrayOptions tray;
        tray.icon = trayIconBytes();
        tray.tooltip = "Borvant - 插件加速中";
        // The clicks leave the tray's thread at once: restoring the window waits for the UI.
        tray.items.push_back({"打开Borvant", "打开主窗口", [this] { platform::runTask([this] { activateWindow(); }); }});
        // While a backup or restore runs, quitting asks first: the page's close dialog says so.
        tray.items.push_back({"退出程序", "彻底退出", [this, &context] {
                                  if (!work().busy()) {
                                      context.closeTray();
                                      platform::exitProcess(0);
                                  }
                                  platform::runTask([this, &context] { beforeClose(context); });
                              }});
        {
            std::lock_guard settingUp(traySetUpMu_);
            trayShown_ = context.showTray(tray);
        }
        showAcceleratorState();
    });
}

void App::showAcceleratorState() {
    // The tray and the bridge start on tasks of their own: whichever comes second sees the
    // other's flag, so the tooltip is set at least once after both.
    shell::Context* context = window();
    if (!context || !trayShown() || !bridgeStartEnded_) return;
    std::lock_guard lock(trayTipMu_);
    bool listening = bridge_->listeningPort() != 0;
    context->setTrayTooltip(listening ? "Borvant - 插件加速中" : "Borvant - 加速器已停止");
}

}  // namespace borvant
