// The page's methods of the fonts and display subsystem; the work is done in src/fonts.
#include "app/app.h"
#include "app/tdx_running_answer.h"
#include "backup/work_slot.h"
#include "fonts/apply_preset.h"
#include "fonts/resolution.h"
#include "product/product.h"

namespace borvant {

inline constexpr const char* presetWhileWorkText = "备份或恢复正在进行，请等待其完成后再设置字体";

void addFontsMethods(App& app, shell::MethodTable& table) {
    auto setFont = [&app](const std::string& name, bool tdxClosed) -> Result<nlohmann::json> {
        fonts::FontPresetServices system = presetServices(app.services());
        if (!tdxClosed)
            if (auto question = fonts::tdxRunningQuestion(name, system)) return tdxRunningAnswer(*question);
        // A restore may be replacing user.ini and the header files this moment.
        auto hold = app.work().take();
        if (!hold) return fail(presetWhileWorkText);
        auto applied = fonts::SetFont(name, system);
        if (!applied) return applied.failure();
        return nlohmann::json(applied.value());
    };
    table.add("SetFont", withConfirmation(
                             shell::bindMethod([setFont](std::string name) { return setFont(name, false); }),
                             shell::bindMethod([setFont](std::string name) { return setFont(name, true); })));
    table.add("GetResolution", shell::bindMethod([&app]() -> nlohmann::json {
                  shell::Context* context = app.window();
                  auto resolution =
                      fonts::describeResolution(context ? context->screens() : std::vector<shell::Screen>{});
                  if (!resolution) return nullptr;
                  return *resolution;
              }));
    // This edition downloads no data; the page shows the same text on its own.
    table.add("DownloadUpdate", shell::bindMethod([](std::string) {
                  return std::string(product::dataDownloadClosedText);
              }));
}

}  // namespace borvant
