#include "app/app.h"

#include "app/product.h"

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
}

shell::MethodTable App::methodTable() {
    shell::MethodTable table;
    addTdxMethods(*this, table);
    addWindowMethods(*this, table);
    return table;
}

}  // namespace borvant
