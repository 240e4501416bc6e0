#include "tdx/display_scaling.h"

#include <mutex>
#include <vector>

#include "base/path_text.h"
#include "base/text.h"
#include "platform/desktop/compat_layers.h"
#include "platform/desktop/screen_dpi.h"
#include "platform/files/files.h"
#include "tdx/installation.h"

namespace borvant::tdx {

DisplayScalingServices systemDisplayScalingServices() {
    return {
        platform::screenDPI,
        platform::absolutePath,
        platform::compatibilityLayers,
        platform::setCompatibilityLayers,
    };
}

int getSystemDPI(const DisplayScalingServices& services) {
    int dpi = services.screenDPI();
    return dpi > 0 ? dpi : 96;
}

namespace {

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> found;
    std::size_t at = 0;
    while ((at = text.find_first_not_of(" \t\r\n", at)) != std::string::npos) {
        std::size_t end = text.find_first_of(" \t\r\n", at);
        if (end == std::string::npos) end = text.size();
        found.push_back(text.substr(at, end - at));
        at = end;
    }
    return found;
}

bool isOwnedLayer(const std::string& layer) {
    for (const char* owned : ownedDisplayLayers)
        if (equalsIgnoringAsciiCase(layer, owned)) return true;
    return false;
}

}  // namespace

std::optional<std::string> mergeDisplayLayers(const std::optional<std::string>& stored, bool add) {
    std::vector<std::string> layers = stored ? words(*stored) : std::vector<std::string>{};
    // Windows writes "~" before the layers of an entry set by the user; the display layers
    // have always been written with it.
    bool tilde = !layers.empty() && layers.front().starts_with("~");
    if (tilde && layers.front() == "~") layers.erase(layers.begin());
    else if (tilde) layers.front().erase(0, 1);  // "~RUNASADMIN", written by hand

    std::vector<std::string> kept;
    for (auto& layer : layers)
        if (!isOwnedLayer(layer)) kept.push_back(std::move(layer));
    if (add)
        for (const char* owned : ownedDisplayLayers) kept.emplace_back(owned);
    if (kept.empty()) return std::nullopt;

    std::string merged = tilde || add ? "~" : "";
    for (const auto& layer : kept) merged += (merged.empty() ? "" : " ") + layer;
    return merged;
}

Result<void> setDPIAwareRegistry(const std::string& exePath, bool remove,
                                 const DisplayScalingServices& services) {
    auto absolute = services.absolutePath(exePath);
    if (!absolute) return absolute.failure();
    std::string name = cleanPath(absolute.value());

    // A preset and a restore's set-up may change the same entry at once; each reads what the
    // other wrote.
    static std::mutex oneAtATime;
    std::lock_guard lock(oneAtATime);
    auto stored = services.compatibilityLayers(name);
    return services.setCompatibilityLayers(name, mergeDisplayLayers(stored, !remove));
}

Result<void> updateRegistry(const std::string& toolDir, bool remove,
                            const DisplayScalingServices& services) {
    std::string tdxExe = Installation(joinPath({toolDir, ".."})).executable();
    auto absolute = services.absolutePath(tdxExe);
    if (!absolute) return absolute.failure();
    return setDPIAwareRegistry(absolute.value(), remove, services);
}

}  // namespace borvant::tdx
