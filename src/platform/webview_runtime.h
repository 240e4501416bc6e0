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
