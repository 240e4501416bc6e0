#pragma once
// Finding the installed WebView2 runtime's client library, the DLL whose entry point creates
// an environment, without Microsoft's loader: the same registry entries and program folders
// as the runtime check, then the versioned folder that holds the library.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/result.h"
#include "platform/webview_runtime.h"

namespace borvant::shell::webview2 {

struct RuntimeClient {
    std::string library;   // ...\Application\<version>\EBWebView\x64\EmbeddedBrowserWebView.dll
    std::string version;   // the versioned folder's name, e.g. 124.0.2478.51
};

// What the search reads of the system; the real one reads the registry and the disk.
struct RuntimeSearch {
    std::function<std::optional<std::vector<std::string>>(
        platform::RegistryRoot root, const std::string& key, const std::vector<std::string>& values)>
        readRegistryTexts;
    std::function<std::optional<std::string>(const std::string& name)> environmentValue;
    std::function<bool(const std::string& path)> isFile;
    std::function<std::vector<std::string>(const std::string& folder)> subfolderNames;
};

RuntimeSearch systemRuntimeSearch();

// The newest usable client: a registered version and location first, then the highest
// version folder under either Application folder that holds the library.
Result<RuntimeClient> findRuntimeClient(const RuntimeSearch& search);

}  // namespace borvant::shell::webview2
