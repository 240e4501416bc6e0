#include "app/app.h"

namespace borvant {

void App::startup(shell::Context& context) {
    bool pending = false;
    {
        std::lock_guard lock(mu);
        ctx = &context;
        pending = windowPending;
        windowPending = false;
    }
    if (pending) restoreMainWindow(&context);
    // The bridge starts with the application, not with the page, here on the start-up task of
    // its own; the tray then comes up with a tooltip that tells whether the bridge listens.
    bridgeServer->start();
    initTray(context);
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
