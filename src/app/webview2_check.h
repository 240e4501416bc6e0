#pragma once
// Before the window exists: is the WebView2 runtime installed, and if not, run Microsoft's
// installer placed beside the program and wait for the runtime's client library to appear.
// Before Windows 10 the installer cannot work: the user is told the program needs Windows 10.
#include <optional>
#include <string>

#include "platform/desktop/webview_runtime.h"

namespace borvant {

inline constexpr const char* runtimeCheckTitle = "环境检测";
inline constexpr const char* runtimeMissingText = "检测到系统未安装 WebView2 运行时，程序可能无法正常启动。";
inline constexpr const char* installerFailedText = "请手动安装目录下的 MicrosoftEdgeWebview2Setup.exe 以运行程序。";
inline constexpr const char* installTimeoutText = "WebView2 安装超时，请手动安装后重试。";
inline constexpr const char* needsWindows10Text = "Borvant 需要 Windows 10 或更高版本。";

bool isWebView2Installed(const platform::WebViewRuntimeServices& system);

// Microsoft's installer beside the program: its path, or nothing when no file is there.
std::optional<std::string> installerBesideProgram(const platform::WebViewRuntimeServices& system);

// Returns when start-up may go on; ends the process through the system otherwise.
void checkAndInstallWebView2(const platform::WebViewRuntimeServices& system);

}  // namespace borvant
