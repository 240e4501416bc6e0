// The page's methods of window control: hide, quit, size, tab changes, product, folders.
#include "app/app.h"
#include "platform/desktop/dpi_awareness.h"
#include "platform/desktop/open_folder.h"
#include "platform/process/exit_process.h"
#include "product/product.h"

namespace borvant {
void addWindowMethods(App& app, shell::MethodTable& table) {
    // Without a tray a hidden window could come back only through a second launch.
    table.add("HideWindow", shell::bindMethod([&app]() {
                  auto* ctx = app.window();
                  if (ctx && app.trayShown()) ctx->hide();
              }));
    table.add("QuitApp", shell::bindMethod([&app]() { app.quit(); }));

    table.add("GetWindowState", shell::bindMethod([&app]() {
                  nlohmann::json state = {{"width", 0}, {"height", 0}, {"isMaximized", false}};
                  auto* ctx = app.window();
                  if (!ctx) return state;
                  platform::prepareDPIAwareThread();
                  auto size = ctx->size();
                  state["width"] = static_cast<std::int64_t>(size.width);
                  state["height"] = static_cast<std::int64_t>(size.height);
                  state["isMaximized"] = ctx->isMaximised();
                  return state;
              }));
    table.add("SetWindowSize", shell::bindMethod([&app](int width, int height) {
                  auto* ctx = app.window();
                  if (!ctx) return;
                  platform::prepareDPIAwareThread();
                  ctx->setSize(width, height);  // the window keeps its own minimum
              }));

    table.add("SwitchTab", shell::bindMethod([&app](std::string name) {
                  if (!app.switchTab(name)) return;
                  if (auto* ctx = app.window()) ctx->emit("tab-switched", nlohmann::json::array({name}));
              }));
    table.add("GetSystemInfo", shell::bindMethod([]() { return std::string(product::name) + " " + product::version; }));
    table.add("OpenFolder", shell::bindMethod([](std::string path) { return platform::openFolder(path); }));
}

}  // namespace borvant
