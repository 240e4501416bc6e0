#include "shell/webview2/desktop_services.h"

#include <cctype>

#include <objbase.h>
#include <shellapi.h>

#include "platform/utf16_win.h"

namespace borvant::shell::webview2 {
namespace {

bool startsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

}  // namespace

Result<void> openInBrowser(const std::string& address) {
    if (!startsWithNoCase(address, "http://") && !startsWithNoCase(address, "https://"))
        return fail("只能在浏览器中打开 http 或 https 地址: " + address);
    // The shell may hand the address to extensions that need COM on this thread.
    HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE);
    auto opened = ShellExecuteW(nullptr, L"open", platform::widen(address).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    if (SUCCEEDED(com)) CoUninitialize();
    if (reinterpret_cast<INT_PTR>(opened) <= 32)
        return fail("无法在浏览器中打开 " + address + " (" + std::to_string(reinterpret_cast<INT_PTR>(opened)) + ")");
    return {};
}

}  // namespace borvant::shell::webview2
