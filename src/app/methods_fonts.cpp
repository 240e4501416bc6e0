// The page's methods of the fonts and display subsystem; the work is done in src/fonts.
#include "app/app.h"
#include "fonts/apply_preset.h"
#include "fonts/resolution.h"

namespace borvant {

void addFontsMethods(App& app, shell::MethodTable& table) {
    table.add("SetFont", shell::bindMethod([&app](std::string name) {
                  return fonts::SetFont(name, fonts::realFontPresetSystem(app.toolFolder()));
              }));
    table.add("GetResolution", shell::bindMethod([&app]() -> nlohmann::json {
                  shell::Context* context = nullptr;
                  {
                      std::lock_guard lock(app.mu);
                      context = app.ctx;
                  }
                  auto resolution =
                      fonts::describeResolution(context ? context->screens() : std::vector<shell::Screen>{});
                  if (!resolution) return nullptr;
                  return *resolution;
              }));
    // This edition downloads no data; the page shows the same text on its own.
    table.add("DownloadUpdate", shell::bindMethod([](std::string) {
                  return std::string("BorvantLite版暂未开放数据下载");
              }));
}

}  // namespace borvant
