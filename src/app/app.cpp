#include "app/app.h"

#include "app/product.h"

#include <thread>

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
    initTray(context);
    // The bridge starts with the application, not with the page; its answer is not needed,
    // the tray's tooltip then tells whether it listens.
    std::thread([this, bridge = bridgeServer] {
        bridge->start();
        showAcceleratorState();
    }).detach();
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
