/*
 * Sets or clears the compatibility entry of TdxW.exe and reads the screen DPI, with every system
 * call going through a DisplayScalingServices that callers can replace.
 */
#include "fonts/display_scaling.h"

#include "platform/compat_layers.h"
#include "platform/files.h"
#include "platform/path_text.h"
#include "platform/screen_dpi.h"

namespace borvant::fonts {

const DisplayScalingServices& systemDisplayScaling() {
    static const DisplayScalingServices services{
        platform::screenDPI,
        platform::absolutePath,
        platform::setCompatibilityLayers,
    };
    return services;
}

int getSystemDPI(const DisplayScalingServices& services) {
    int dpi = services.screenDPI();
    // Zero or a negative value counts as unknown and gives 96.
    return dpi > 0 ? dpi : 96;
}

Result<void> setDPIAwareRegistry(const std::string& exePath, bool remove,
                                 const DisplayScalingServices& services) {
    auto absolute = services.absolutePath(exePath);
    if (!absolute) return absolute.failure();
    // Left empty, this asks setCompatibilityLayers to delete the entry, so removing needs no
    // separate call.
    std::optional<std::string> layers;
    if (!remove) layers = dpiUnawareLayers;
    return services.setCompatibilityLayers(cleanPath(absolute.value()), layers);
}

Result<void> updateRegistry(const std::string& toolDir, bool remove,
                            const DisplayScalingServices& services) {
    // A toolDir of C:/Tdx/tool leads to the TdxW.exe in C:/Tdx.
    std::string tdxExe = joinPath({toolDir, "..", "TdxW.exe"});
    auto absolute = services.absolutePath(tdxExe);
    if (!absolute) return absolute.failure();
    return setDPIAwareRegistry(absolute.value(), remove, services);
}

}  // namespace borvant::fonts
