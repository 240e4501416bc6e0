#include "shell/webview2/desktop_services.h"

#include <objbase.h>
#include <shellapi.h>

#include "base/utf16_win.h"
#include "shell/browser_address.h"

namespace borvant::shell::webview2 {

Result<void> openInBrowser(const std::string& address) {
    if (auto web = checkBrowserAddress(address); !web) return web;
    // The shell may hand the address to extensions that need COM on this thread.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    auto opened = ShellExecuteW(nullptr, L"open", widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if (SUCCEEDED(com)) CoUninitialize();
    if (reinterpret_cast<INT_PTR>(opened) <= 32)
        return fail("无法在浏览器中打开 " + address + " (" + std::to_string(reinterpret_cast<INT_PTR>(opened)) + ")");
    return {};
}

}  // namespace borvant::shell::webview2
