#pragma once
// The display-scaling compatibility entry: Windows is asked to treat TdxW.exe as DPI-unaware
// and to scale its GDI output, which makes Tdx's text readable on high-DPI screens. The entry
// takes effect the next time Windows starts the program.
//
// The entry is the user's too: "以管理员身份运行" or a Windows 7 mode live in the same value.
// So the two display layers are added to or taken out of what is there, and everything else
// stays as the user set it.
#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

namespace borvant::tdx {

// The layers the entry owns, in the order it writes them.
inline constexpr const char* ownedDisplayLayers[] = {"GDIDPISCALING", "DPIUNAWARE"};

// The entry of a program that had none: exactly these 26 characters.
inline constexpr const char* dpiUnawareLayers = "~ GDIDPISCALING DPIUNAWARE";

// What the entry needs of the system; systemDisplayScalingServices() gives the real ones.
struct DisplayScalingServices {
    std::function<int()> screenDPI;  // 0 when unknown
    std::function<Result<std::string>(const std::string& path)> absolutePath;
    // The layers stored for an absolute program path; nothing when it has no entry.
    std::function<std::optional<std::string>(const std::string& exePath)> compatibilityLayers;
    // Sets (layers given) or deletes (empty) the per-user entry of an absolute program path.
    std::function<Result<void>(const std::string& exePath,
                               const std::optional<std::string>& layers)>
        setCompatibilityLayers;
};

DisplayScalingServices systemDisplayScalingServices();

// The screen's horizontal DPI; 96 whenever it cannot be read. Never fails.
int getSystemDPI(const DisplayScalingServices& services);

// The entry's layers once the display layers are added (add true) or taken out: the leading
// "~" and the user's other layers keep their place and order, the display layers (in any
// letter case, however often) are dropped and, when added, written once at the end. Nothing
// when no layer is left, which deletes the entry.
std::optional<std::string> mergeDisplayLayers(const std::optional<std::string>& stored, bool add);

// Adds (remove false) or takes out (remove true) the display layers in the entry for exePath,
// made absolute against the current folder; the entry is deleted when nothing else is left.
// Only a store that cannot be opened is an error.
Result<void> setDPIAwareRegistry(const std::string& exePath, bool remove,
                                 const DisplayScalingServices& services);

// The same for the executable of the installation in the parent folder of toolDir (the tool
// lives in a sub-folder of the Tdx directory); a relative toolDir counts from the current
// folder. Whether TdxW.exe really is there is not checked.
Result<void> updateRegistry(const std::string& toolDir, bool remove,
                            const DisplayScalingServices& services);

}  // namespace borvant::tdx
