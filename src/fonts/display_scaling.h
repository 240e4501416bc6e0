#pragma once
// The display-scaling compatibility entry: Windows is asked to treat TdxW.exe as DPI-unaware
// and to scale its GDI output, which makes Tdx's text readable on high-DPI screens. The entry
// takes effect the next time Windows starts the program.
#include <functional>
#include <optional>
#include <string>

#include "platform/result.h"

namespace borvant::fonts {

// The layers written for TdxW.exe: exactly these 26 characters.
inline constexpr const char* dpiUnawareLayers = "~ GDIDPISCALING DPIUNAWARE";

// What the entry needs of the system; systemDisplayScaling() gives the real ones.
struct DisplayScalingServices {
    std::function<int()> screenDPI;  // 0 when unknown
    std::function<Result<std::string>(const std::string& path)> absolutePath;
    // Sets (layers given) or deletes (empty) the per-user entry of an absolute program path.
    std::function<Result<void>(const std::string& exePath,
                               const std::optional<std::string>& layers)>
        setCompatibilityLayers;
};

const DisplayScalingServices& systemDisplayScaling();

// The screen's horizontal DPI; 96 whenever it cannot be read. Never fails.
int getSystemDPI(const DisplayScalingServices& services = systemDisplayScaling());

// Writes (remove false) or deletes (remove true) the entry for exePath, made absolute against
// the current folder. Only a store that cannot be opened is an error.
Result<void> setDPIAwareRegistry(const std::string& exePath, bool remove,
                                 const DisplayScalingServices& services = systemDisplayScaling());

// The same for the TdxW.exe in the parent folder of toolDir (the tool lives in a sub-folder
// of the Tdx directory). Whether TdxW.exe really is there is not checked.
Result<void> updateRegistry(const std::string& toolDir, bool remove,
                            const DisplayScalingServices& services = systemDisplayScaling());

}  // namespace borvant::fonts
