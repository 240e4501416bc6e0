#include "app/app.h"

namespace borvant {

void App::startup(shell::Context& context) {
    if (window_.store(context)) restoreMainWindow(&context);
    // The bridge starts with the application, not with the page, here on the start-up task;
    // the tray then comes up with a tooltip that tells whether the bridge listens.
    bridge_->start();
    initTray(context);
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
