#pragma once
// The WebView2 runtime: where it is installed, and what the start-up check needs of the
// system. Only Windows has the runtime; on other systems systemWebViewRuntimeServices() gives nothing
// and neither the check nor the search is made.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.h"
#include "platform/desktop/message_box.h"
#include "platform/desktop/windows_version.h"

namespace borvant::platform {

enum class RegistryRoot { LocalMachine, CurrentUser };
// Per-machine installs register in the 32-bit view (WOW6432Node); HKCU has one view.
enum class RegistryView { Native64, Wow32 };

struct RuntimeRegistryKey {
    RegistryRoot root;
    RegistryView view;
    const char* path;
};

// The updater's client ids under which the runtime registers, in the order they are tried:
// the WebView2 Runtime itself, then Edge Beta, Dev and Canary, which carry the same client.
struct RuntimeChannel {
    const char* clientId;
    const char* applicationFolder;  // below a program folder or %LOCALAPPDATA%
};
inline constexpr RuntimeChannel webViewRuntimeChannels[] = {
    {"{F3017226-FE2A-4295-8BDF-00C3A9A7E4C5}", "Microsoft\\EdgeWebView\\Application"},
    {"{2CD8A007-E189-409D-A2C8-9AF4EF3C72AA}", "Microsoft\\Edge Beta\\Application"},
    {"{0D50BFEC-CD6A-4F9A-964C-C7416E3ACB10}", "Microsoft\\Edge Dev\\Application"},
    {"{65C35B14-6C1D-4122-AC46-7148CC9D6497}", "Microsoft\\Edge SxS\\Application"},
};

// Older places some installers write: a version under another client id and the uninstall
// entries. They name a version, which is then looked for in the Application folders.
inline constexpr RuntimeRegistryKey webViewLegacyKeys[] = {
    {RegistryRoot::LocalMachine, RegistryView::Native64,
     "SOFTWARE\\WOW6432Node\\Microsoft\\EdgeUpdate\\Clients\\{F3C4FE00-07C5-450a-9AF4-5982878A84B1}"},
    {RegistryRoot::LocalMachine, RegistryView::Native64,
     "SOFTWARE\\Microsoft\\EdgeUpdate\\Clients\\{F3C4FE00-07C5-450a-9AF4-5982878A84B1}"},
    {RegistryRoot::CurrentUser, RegistryView::Native64,
     "Software\\Microsoft\\EdgeUpdate\\Clients\\{F3C4FE00-07C5-450a-9AF4-5982878A84B1}"},
    {RegistryRoot::LocalMachine, RegistryView::Native64,
     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Microsoft Edge WebView2 Runtime"},
    {RegistryRoot::LocalMachine, RegistryView::Native64,
     "SOFTWARE\\WOW6432Node\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Microsoft Edge WebView2 Runtime"},
    {RegistryRoot::LocalMachine, RegistryView::Wow32,
     "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Microsoft EdgeWebView"},
    {RegistryRoot::CurrentUser, RegistryView::Native64,
     "Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Microsoft EdgeWebView"},
};

// The folders the Application folders lie in, in the order they are searched.
inline constexpr const char* webViewInstallBaseVariables[] = {"ProgramFiles(x86)", "ProgramFiles", "LOCALAPPDATA"};

// Inside a version folder, the client library whose entry point creates an environment.
inline constexpr const char* webViewClientInVersionFolder = "EBWebView\\x64\\EmbeddedBrowserWebView.dll";

struct WebViewRuntimeServices {
    // Opens the key for reading values in the given view, reads the named string values in
    // order and closes it. Nothing when the key cannot be opened; an empty text for a value
    // that cannot be read.
    std::function<std::optional<std::vector<std::string>>(
        RegistryRoot root, RegistryView view, const std::string& key, const std::vector<std::string>& values)>
        readRegistryTexts;
    std::function<std::optional<std::string>(const std::string& name)> environmentValue;
    std::function<bool(const std::string& path)> isFile;
    std::function<std::vector<std::string>(const std::string& folder)> subfolderNames;
    std::function<std::optional<std::string>()> executablePath;
    // ShellExecute with the verb "runas"; false when the start failed (result 32 or less).
    std::function<bool(const std::string& program, const std::string& parameters,
                       const std::string& folder)>
        startElevated;
    std::function<std::optional<WindowsVersion>()> windowsVersion;
    std::function<void(int milliseconds)> sleep;
    std::function<void(int status)> exitProcess;
    ShowMessage showMessage;
};

std::optional<WebViewRuntimeServices> systemWebViewRuntimeServices();

struct WebViewRuntime {
    std::string library;        // <version folder>\EBWebView\x64\EmbeddedBrowserWebView.dll
    std::string version;        // the version folder's name, e.g. 124.0.2478.51
    bool fixedVersion = false;  // named by WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, not installed
};

// The runtime the view is made with, found as Microsoft's loader finds it:
//  1. WEBVIEW2_BROWSER_EXECUTABLE_FOLDER, when set, is the version folder (and the only place);
//  2. per channel (stable, Beta, Dev, Canary): the version folder named by ClientState's
//     "EBWebView" (HKCU, then HKLM's 32-bit view), then the "pv" of Clients (HKCU, HKLM in
//     both views) in its "location" or in the channel's Application folders;
//  3. a version named by an older key, in the stable Application folders;
//  4. the newest version folder in the stable Application folders.
// Only a version folder that holds the client library counts: a registry entry or an empty
// Application folder left behind by an uninstall is no runtime.
Result<WebViewRuntime> findWebViewRuntime(const WebViewRuntimeServices& system);

}  // namespace borvant::platform
