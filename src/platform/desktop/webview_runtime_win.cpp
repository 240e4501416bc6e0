#include "platform/desktop/webview_runtime.h"

#include <chrono>
#include <cstdlib>
#include <thread>

#include "base/environment.h"
#include "base/utf16_win.h"

#include <shellapi.h>

namespace borvant::platform {
namespace {

std::string readRegistryText(HKEY key, const std::string& name) {
    std::wstring wideName = widen(name);
    DWORD type = 0, bytes = 0;
    if (RegQueryValueExW(key, wideName.c_str(), nullptr, &type, nullptr, &bytes) != ERROR_SUCCESS)
        return {};
    if ((type != REG_SZ && type != REG_EXPAND_SZ) || bytes == 0) return {};
    std::wstring value(bytes / sizeof(wchar_t) + 1, L'\0');
    if (RegQueryValueExW(key, wideName.c_str(), nullptr, &type,
                         reinterpret_cast<BYTE*>(value.data()), &bytes) != ERROR_SUCCESS)
        return {};
    value.resize(wcsnlen(value.c_str(), bytes / sizeof(wchar_t)));
    return narrow(value);
}

std::optional<std::vector<std::string>> readRegistryTexts(RegistryRoot root, RegistryView view,
                                                          const std::string& path,
                                                          const std::vector<std::string>& names) {
    HKEY rootKey = root == RegistryRoot::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
    REGSAM access = KEY_QUERY_VALUE | (view == RegistryView::Wow32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY);
    HKEY key = nullptr;
    if (RegOpenKeyExW(rootKey, widen(path).c_str(), 0, access, &key) != ERROR_SUCCESS) return std::nullopt;
    std::vector<std::string> texts;
    for (const auto& name : names) texts.push_back(readRegistryText(key, name));
    RegCloseKey(key);
    return texts;
}

bool isFile(const std::string& path) {
    DWORD attributes = GetFileAttributesW(widen(path).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::string> subfolderNames(const std::string& folder) {
    std::vector<std::string> names;
    WIN32_FIND_DATAW entry;
    HANDLE find = FindFirstFileW(widen(folder + "\\*").c_str(), &entry);
    if (find == INVALID_HANDLE_VALUE) return names;
    do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) names.push_back(narrow(entry.cFileName));
    } while (FindNextFileW(find, &entry));
    FindClose(find);
    return names;
}

bool startElevated(const std::string& program, const std::string& parameters,
                   const std::string& folder) {
    auto result = ShellExecuteW(nullptr, L"runas", widen(program).c_str(), widen(parameters).c_str(),
                                widen(folder).c_str(), SW_SHOWNORMAL);
    return reinterpret_cast<INT_PTR>(result) > 32;
}

}  // namespace

std::optional<WebViewRuntimeServices> systemWebViewRuntimeServices() {
    WebViewRuntimeServices system;
    system.readRegistryTexts = readRegistryTexts;
    system.environmentValue = environmentValue;
    system.isFile = isFile;
    system.subfolderNames = subfolderNames;
    system.executablePath = executablePath;
    system.startElevated = startElevated;
    system.windowsVersion = windowsVersion;
    system.sleep = [](int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); };
    system.exitProcess = [](int status) { std::exit(status); };
    system.showMessage = showMessage;
    return system;
}

}  // namespace borvant::platform
