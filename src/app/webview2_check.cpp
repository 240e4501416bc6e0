#include "app/webview2_check.h"

#include "base/path_text.h"

namespace borvant {
namespace {

const char* const installerName = "MicrosoftEdgeWebview2Setup.exe";
constexpr int pollCount = 60;
constexpr int pollIntervalMs = 2000;

}  // namespace

// Installed means usable: the client library is on disk. A registry entry or an empty
// Application folder left behind by an uninstall does not count.
bool isWebView2Installed(const platform::WebViewRuntimeServices& system) {
    return platform::findWebViewRuntime(system).ok();
}

std::optional<std::string> installerBesideProgram(const platform::WebViewRuntimeServices& system) {
    auto exe = system.executablePath();
    if (!exe) return std::nullopt;
    std::string installer = joinPath({parentPath(*exe, PathStyle::Windows), installerName}, PathStyle::Windows);
    if (!system.isFile(installer)) return std::nullopt;
    return installer;
}

void checkAndInstallWebView2(const platform::WebViewRuntimeServices& system) {
    if (isWebView2Installed(system)) return;

    // The runtime's installers no longer run on 7, 8 and 8.1; waiting on one would end in a
    // timeout that names the wrong reason.
    auto version = system.windowsVersion ? system.windowsVersion() : std::nullopt;
    if (version && !platform::isWindows10OrLater(*version)) {
        system.showMessage(runtimeCheckTitle, needsWindows10Text);
        system.exitProcess(0);
        return;
    }

    if (!system.executablePath()) return;
    auto installer = installerBesideProgram(system);
    if (!installer) {
        system.showMessage(runtimeCheckTitle, runtimeMissingText);
        return;
    }

    if (!system.startElevated(*installer, "/silent /install", parentPath(*installer, PathStyle::Windows))) {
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
