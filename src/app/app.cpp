#include "app/app.h"

#include "platform/process/tasks.h"

namespace borvant {

AppSettings shippedAppSettings(std::string toolFolder) {
    return AppSettings{std::move(toolFolder), bridge::shippedSettings()};
}

App::App(AppSettings settings, SystemServices services)
    : toolFolder_(std::move(settings.toolFolder)), services_(std::move(services)) {
    // The bridge's /link links through the App, like the page's LinkStock.
    bridge::BridgeServices bridgeServices = services_.bridge;
    bridgeServices.linkStock = [this](std::string code) { LinkStock(code); };
    bridge_ = std::make_unique<bridge::Bridge>(std::move(settings.bridge), std::move(bridgeServices));
}

void App::startup(shell::Context& context) {
    if (window_.store(context)) restoreMainWindow(&context);
    initTray(context);
    // The bridge starts with the application, not with the page; its start pause delays
    // nothing else. The tooltip tells its state once the start has answered.
    platform::runTask([this] {
        bridge_->start();
        bridgeStartEnded_ = true;
        showAcceleratorState();
    });
}

bool App::switchTab(const std::string& name) {
    std::lock_guard lock(tabMu_);
    if (name == lastTab_) return false;
    lastTab_ = name;
    return true;
}

shell::MethodTable App::methodTable() {
    shell::MethodTable table;
    addTdxMethods(*this, table);
    addWindowMethods(*this, table);
    addBackupMethods(*this, table);
    addBridgeMethods(*this, table);
    addFontsMethods(*this, table);
    return table;
}

}  // namespace borvant
