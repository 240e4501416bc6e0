// The page's methods of the Tdx integration; the work is done in src/tdx.
#include "app/app.h"
#include "tdx/tdx_location.h"

namespace borvant {

void addTdxMethods(App& app, shell::MethodTable& table) {
    table.add("GetTdxPath", shell::bindMethod([&app] { return tdx::GetTdxPath(app.toolFolder()); }));
}

}  // namespace borvant
