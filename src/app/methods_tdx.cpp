// The page's methods of the Tdx integration; the work is done in src/tdx with the App's
// services.
#include "app/app.h"
#include "tdx/installation.h"
#include "tdx/start_close.h"
#include "tdx/stock_link.h"

namespace borvant {

void App::LinkStock(const std::string& code) { tdx::LinkStock(services_.tdx, toolFolder(), code); }

void addTdxMethods(App& app, shell::MethodTable& table) {
    table.add("GetTdxPath", shell::bindMethod([&app] { return tdx::GetTdxPath(app.toolFolder()); }));
    table.add("LinkStock", shell::bindMethod([&app](std::string code) { app.LinkStock(code); }));
    table.add("ActivateOrStartTdx", shell::bindMethod([&app] {
                  return tdx::ActivateOrStartTdx(app.services().tdx, app.toolFolder());
              }));
    table.add("CloseTdx", shell::bindMethod([&app] { return tdx::CloseTdx(app.services().tdx, app.toolFolder()); }));
}

}  // namespace borvant
