#pragma once
// The set-up that makes a restored Tdx ready to use: a shortcut to its TdxW.exe on the
// user's desktop and, on a high-resolution screen, the display-scaling compatibility entry.
// Neither step can make the restore fail; each adds a line to the report.
#include <functional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/desktop/desktop_shortcut.h"

namespace borvant::backup {

struct SetupServices {
    // The user's desktop folder as the system names it (platform/known_folders).
    std::function<Result<std::string>()> desktopFolder;
    std::string shortcutSuffix;  // ".lnk" (".desktop" on Linux)
    std::function<Result<void>(const platform::ShortcutValues&)> writeShortcut;
    // The display-scaling entry (tdx/display_scaling).
    std::function<int()> systemDPI;           // 96 when unknown
    std::function<Result<void>(const std::string& exePath, bool remove)> setDPIAwareRegistry;
};

// The desktop services of this system. The display-scaling pair is tdx/display_scaling's,
// made once by the composition root (app/system_services), which sets it.
SetupServices systemSetupServices();

// From the first digit or letter V/v of the folder name to its end; the whole name when it
// has neither.
std::string extractVersion(const std::string& folderName);

// The first file of the target's "Borvant工具" folder, in byte order of the names, whose name
// in lower case begins with "borvant" and ends with ".ico"; else the target's TdxW.exe.
std::string findBorvantIcon(const std::string& target);

// The shortcut "<desktop>/<name><suffix>"; one that already exists is left unchanged. A desktop
// folder that does not exist is an error: a shortcut made elsewhere would never be seen.
Result<void> createDesktopShortcut(const std::string& exe, const std::string& name,
                                   const std::string& version, const std::string& icon,
                                   const SetupServices& services);

// Both steps for a restored target directory (cleaned path).
void runPostRestoreSetup(const std::string& target, std::vector<std::string>& report,
                         const SetupServices& services);

}  // namespace borvant::backup
