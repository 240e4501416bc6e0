#include "fonts/apply_preset.h"

#include <mutex>

#include "base/log.h"
#include "base/page_text.h"
#include "base/path_text.h"
#include "fonts/presets.h"
#include "platform/desktop/font_families.h"
#include "platform/files/file_bytes.h"
#include "tdx/display_scaling.h"
#include "tdx/installation.h"

namespace borvant::fonts {

Result<void> checkPresetFont(const std::string& name, const FontPresetServices& system) {
    if (name == harmonyPreset && !system.fontInstalled("HarmonyOS Sans SC"))
        return fail("请先安装字体：鸿蒙黑体");
    // The family appears under either name depending on how the font was packaged.
    if (name == sarasaPreset && !system.fontInstalled("Sarasa Mono OX") &&
        !system.fontInstalled("Sarasa-Mono-0X-Regular"))
        return fail("请先安装字体：等距更纱黑体-金牛版");
    return {};
}

FontPresetServices systemFontPresetServices(const std::string& toolFolder,
                                            const tdx::DisplayScalingServices& scaling,
                                            const tdx::ProcessListServices& processes) {
    FontPresetServices services{
        toolFolder,
        [toolFolder] { return tdx::GetTdxPath(toolFolder); },
        platform::fontFamilyInstalled,
        replaceTableHeader,
        {},
        logLine,
        systemSafetyCopyServices(),
        systemUserIniServices(),
        {},
    };
    useTdxServices(services, scaling, processes);
    return services;
}

void useTdxServices(FontPresetServices& preset, const tdx::DisplayScalingServices& scaling,
                    const tdx::ProcessListServices& processes) {
    preset.updateRegistry = [scaling](const std::string& folder, bool remove) {
        return tdx::updateRegistry(folder, remove, scaling);
    };
    preset.tdxRunning = [processes](const std::string& tdxDirectory) {
        return tdx::Installation(tdxDirectory).tdxRunsFromDirectory(processes);
    };
}

Result<void> replaceTableHeader(const std::string& src, const std::string& dst) {
    auto bytes = platform::readFileBytes(src);
    if (!bytes) return bytes.failure();
    return platform::replaceFileBytes(dst, bytes.value());
}

std::string tableHeaderSource(const std::string& toolFolder, const std::string& name) {
    return joinPath({toolFolder, "col", name == sarasaPreset ? "Sarasa" : "Borvant"});
}

std::optional<std::string> tdxRunningQuestion(const std::string& name,
                                              const FontPresetServices& system) {
    if (!system.tdxDataPath() || !checkPresetFont(name, system) || !system.tdxRunning)
        return std::nullopt;
    std::string tdxDirectory = parentPath(system.toolFolder);
    if (!system.tdxRunning(tdxDirectory)) return std::nullopt;
    return "通达信正在运行：<br />" + escapedForPage(tdx::Installation(tdxDirectory).executable()) +
           "<br />运行中的通达信退出时会写回自己的设置，新的字体设置可能被覆盖。"
           "<br />请先关闭通达信，再点“确定”继续；点“取消”则不更改。";
}

Result<std::string> SetFont(const std::string& name, const FontPresetServices& system) {
    // Two presses in quick succession would otherwise read and write user.ini together.
    static std::mutex oneAtATime;
    std::lock_guard lock(oneAtATime);

    auto dataPath = system.tdxDataPath();
    if (!dataPath) return dataPath.failure();
    const std::string& t0002 = dataPath.value();

    auto font = checkPresetFont(name, system);
    if (!font) return font.failure();

    auto copied = backupFiles(t0002, {"user.ini", "diycol.dat", "col_width.dat"}, system.safetyCopies);
    if (!copied) return wrap("备份失败: ", copied.error());

    std::string source = tableHeaderSource(system.toolFolder, name);
    std::string notUpdated;
    for (const char* file : tableHeaderFiles) {
        auto done = system.copyFile(joinPath({source, file}), joinPath({t0002, file}));
        if (done) continue;
        system.log(std::string("Failed to copy ") + file + ": " + done.error());
        notUpdated += (notUpdated.empty() ? "" : "；") + std::string(file) + "（" + done.error() + "）";
    }

    auto updated = updateUserIni(t0002, name, system.userIni);
    if (!updated) return wrap("更新 user.ini 失败: ", updated.error());

    auto entry = system.updateRegistry(system.toolFolder, name == classicPreset);
    if (!entry) system.log("Registry update failed: " + entry.error());

    if (notUpdated.empty()) return std::string(presetAppliedText);
    return std::string(presetAppliedText) + "\n" + headersNotUpdatedText + notUpdated;
}

}  // namespace borvant::fonts
