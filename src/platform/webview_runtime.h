#pragma once
// What the WebView2 runtime check needs of the system. Only Windows has the runtime; on
// other systems webViewRuntimeSystem() gives nothing and the check is not made.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/message_box.h"

namespace borvant::platform {

enum class RegistryRoot { LocalMachine, CurrentUser };

struct RuntimeRegistryKey {
    RegistryRoot root;
    const char* path;
};

// Where the WebView2 runtime is registered, in the order they are tested. Both the runtime
// check and the shell that loads the runtime read these. The GUID is the client id under which
// Microsoft's updater registers the runtime; the WOW6432Node paths reach the 32-bit entries.
inline constexpr RuntimeRegistryKey webViewRuntimeKeys[] = {
    {RegistryRoot::LocalMachine,
     "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3C4FE00-07C5-450a-9AF4-5982878A84B1}"},
    {RegistryRoot::LocalMachine,
     "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3C4FE00-07C5-450a-9AF4-5982878A84B1}"},
    {RegistryRoot::CurrentUser,
     "Software\\Microsoft\\EdgeUpdate\\Clients\\{F3C4FE00-07C5-450a-9AF4-5982878A84B1}"},
    {RegistryRoot::LocalMachine,
     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Microsoft Edge WebView2 Runtime"},
    {RegistryRoot::LocalMachine,
     "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Microsoft Edge WebView2 Runtime"},
};

// The runtime's folder under each of these program folders, ProgramFiles(x86) first.
inline constexpr const char* webViewProgramFolderVariables[] = {"ProgramFiles(x86)", "ProgramFiles"};
inline constexpr const char* webViewApplicationFolder = "Microsoft\\EdgeWebView\\Application";

struct WebViewRuntimeSystem {
    // Opens the key for reading values in the native 64-bit view, reads the named string
    // values in order and closes it. Nothing when the key cannot be opened; an empty text
    // for a value that cannot be read.
    std::function<std::optional<std::vector<std::string>>(
        RegistryRoot root, const std::string& key, const std::vector<std::string>& values)>
        readRegistryTexts;
    std::function<std::optional<std::string>(const std::string& name)> environmentValue;
    std::function<bool(const std::string& path)> exists;  // as anything
    std::function<std::optional<std::string>()> executablePath;
    // ShellExecute with the verb "runas"; false when the start failed (result 32 or less).
    std::function<bool(const std::string& program, const std::string& parameters,
                       const std::string& folder)>
        startElevated;
    std::function<void(int milliseconds)> sleep;
    std::function<void(int status)> exitProcess;
    ShowMessage showMessage;
};

std::optional<WebViewRuntimeSystem> webViewRuntimeSystem();

}  // namespace borvant::platform
