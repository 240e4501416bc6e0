#pragma once
// From the process's first instruction to the running shell.
#include <string>

#include "app/app.h"
#include "shell/shell.h"

namespace borvant {

// The browser arguments the web view is started with, the user agent first.
std::string browserArguments();

// Declares DPI awareness and sets WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS, replacing any
// inherited value, before anything else runs.
void initialiseProcess();

// "<name> <version> _ <folder>", e.g. "Borvant Lite.1.2 _ D:\\Tdx\\Borvant工具"
std::string windowTitle(const std::string& toolFolder);

// The window options of the main window: title, size, the single-instance lock, the page,
// the methods and the App's hooks.
shell::Options windowOptions(App& app, const shell::MethodTable& methods);

// What the user reads when the view cannot start, in an error box: what failed, what to do
// (install the WebView2 runtime: with the installer beside the program when it is there,
// else from Microsoft's download page) and where the log is, which holds the English reason.
inline constexpr const char* startFailureTitle = "Borvant 启动失败";
inline constexpr const char* webView2DownloadPage = "https://developer.microsoft.com/zh-cn/microsoft-edge/webview2/";
std::string startFailureText(bool installerBeside, const std::string& logFile);

// The main sequence: runtime check, App (with the shipped settings and systemServices()),
// window options, shell. Returns the exit status; when
// the shell fails, the reason is logged and the user told what to do first.
int runMainSequence();

}  // namespace borvant
