#include "platform/desktop/compat_layers.h"

#include "base/text.h"
#include "base/utf16_win.h"

namespace borvant::platform {
namespace {

const wchar_t* const layersKey =
    L"Software\\Microsoft\\Windows NT\\CurrentVersion\\AppCompatFlags\\Layers";

}  // namespace

Result<void> setCompatibilityLayers(const std::string& exePath,
                                    const std::optional<std::string>& layers) {
    HKEY key = nullptr;
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, layersKey, 0, nullptr,
                                     REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key,
                                     nullptr);
    if (status != ERROR_SUCCESS) return fail(systemErrorText(DWORD(status)));

    std::wstring name = widen(exePath);
    if (layers) {
        std::wstring data = widen(*layers);
        RegSetValueExW(key, name.c_str(), 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()),
                       DWORD((data.size() + 1) * sizeof(wchar_t)));
    } else {
        RegDeleteValueW(key, name.c_str());
    }
    RegCloseKey(key);
    return {};
}

std::optional<std::string> compatibilityLayers(const std::string& exePath) {
    std::wstring name = widen(exePath);
    // The layers as written, also from a value that was stored expandable.
    const DWORD text = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
    DWORD size = 0;
    if (RegGetValueW(HKEY_CURRENT_USER, layersKey, name.c_str(), text, nullptr, nullptr, &size) !=
        ERROR_SUCCESS)
        return std::nullopt;
    std::wstring data(size / sizeof(wchar_t) + 1, L'\0');
    size = DWORD(data.size() * sizeof(wchar_t));
    if (RegGetValueW(HKEY_CURRENT_USER, layersKey, name.c_str(), text, nullptr, data.data(),
                     &size) != ERROR_SUCCESS)
        return std::nullopt;
    data.resize(size / sizeof(wchar_t));
    while (!data.empty() && data.back() == L'\0') data.pop_back();
    return narrow(data);
}

}  // namespace borvant::platform
