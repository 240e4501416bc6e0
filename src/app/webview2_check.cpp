#include "app/webview2_check.h"

#include "platform/path_text.h"

namespace borvant {
namespace {

const char* const installerName = "MicrosoftEdgeWebview2Setup.exe";
constexpr int pollCount = 60;
constexpr int pollIntervalMs = 2000;

}  // namespace

bool isWebView2Installed(const platform::WebViewRuntimeSystem& system) {
    for (const auto& key : platform::webViewRuntimeKeys) {
        auto texts = system.readRegistryTexts(key.root, key.path, {"pv", "DisplayVersion", "version"});
        if (!texts) continue;
        for (const auto& text : *texts)
            if (!text.empty()) return true;
    }
    for (const char* variable : platform::webViewProgramFolderVariables) {
        auto base = system.environmentValue(variable);
        if (!base) continue;
        if (system.exists(joinPath({*base, platform::webViewApplicationFolder}, PathStyle::Windows))) return true;
    }
    return false;
}

void checkAndInstallWebView2(const platform::WebViewRuntimeSystem& system) {
    if (isWebView2Installed(system)) return;

    auto exe = system.executablePath();
    if (!exe) return;
    std::string folder = parentPath(*exe, PathStyle::Windows);
    std::string installer = joinPath({folder, installerName}, PathStyle::Windows);
    if (!system.exists(installer)) {
        system.showMessage(runtimeCheckTitle, runtimeMissingText);
        return;
    }

    if (!system.startElevated(installer, "/silent /install", folder)) {
        system.showMessage(runtimeCheckTitle, installerFailedText);
        system.exitProcess(0);
        return;
    }

    for (int i = 0; i < pollCount; ++i) {
        system.sleep(pollIntervalMs);
        if (isWebView2Installed(system)) return;
    }
    system.showMessage(runtimeCheckTitle, installTimeoutText);
    system.exitProcess(0);
}

}  // namespace borvant
