#include "backup/post_restore.h"

#include "base/path_text.h"
#include "base/text.h"
#include "platform/files/files.h"
#include "platform/files/known_folders.h"
#include "tdx/installation.h"

namespace borvant::backup {

SetupServices systemSetupServices() {
    SetupServices services;
    services.desktopFolder = platform::desktopFolder;
    services.shortcutSuffix = platform::desktopShortcutSuffix;
    services.writeShortcut = platform::writeDesktopShortcut;
    return services;
}

std::string extractVersion(const std::string& folderName) {
    for (std::size_t i = 0; i < folderName.size(); ++i) {
        char c = folderName[i];
        if ((c >= '0' && c <= '9') || c == 'v' || c == 'V') return folderName.substr(i);
    }
    return folderName;
}

std::string findBorvantIcon(const std::string& target) {
    std::string toolFolder = joinPath({target, "Borvant工具"});
    if (auto entries = platform::listFolder(toolFolder)) {
        for (const auto& entry : entries.value()) {
            std::string lower = asciiLowered(entry.name);
            if (!entry.isFolder && lower.starts_with("borvant") && lower.ends_with(".ico"))
                return joinPath({toolFolder, entry.name});
        }
    }
    return tdx::Installation(target).executable();
}

Result<void> createDesktopShortcut(const std::string& exe, const std::string& name,
                                   const std::string& version, const std::string& icon,
                                   const SetupServices& services) {
    auto desktop = services.desktopFolder();
    if (!desktop) return desktop.failure();
    auto found = platform::lookUp(desktop.value());
    if (!found || !found.value().isFolder) return fail("桌面文件夹不存在: " + desktop.value());
    std::string file = joinPath({desktop.value(), name + services.shortcutSuffix});
    if (platform::anythingAt(file)) return {};
    return services.writeShortcut({file, exe, parentPath(exe), "版本:" + version, icon});
}

void runPostRestoreSetup(const std::string& target, std::vector<std::string>& report,
                         const SetupServices& services) {
    std::string name = baseName(target);
    std::string exe = tdx::Installation(target).executable();
    auto made = createDesktopShortcut(exe, name, extractVersion(name), findBorvantIcon(target),
                                      services);
    report.push_back(made ? "已创建桌面快捷方式。" : "创建快捷方式失败: " + made.error());

    // 192 DPI is 200 % scaling; below that Tdx's own drawing stays readable.
    if (services.systemDPI() >= 192) {
        auto set = services.setDPIAwareRegistry(exe, false);
        report.push_back(set ? "检测到高清屏，已优化程序缩放注册表。"
                             : "优化高清屏注册表失败: " + set.error());
    }
}

}  // namespace borvant::backup
