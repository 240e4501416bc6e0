#include "platform/desktop/open_folder.h"

#include <windows.h>

#include <algorithm>
#include <sstream>

#include "base/utf16_win.h"

namespace borvant::platform {
namespace {

// explorer as the search path finds it: each PATH folder in turn, with each PATHEXT ending.
std::wstring findExplorer() {
    wchar_t buffer[32767];
    DWORD n = GetEnvironmentVariableW(L"PATH", buffer, 32767);
    std::wstring path(buffer, n < 32767 ? n : 0);
    n = GetEnvironmentVariableW(L"PATHEXT", buffer, 32767);
    std::wstring extensions = n > 0 && n < 32767 ? std::wstring(buffer, n) : L".COM;.EXE;.BAT;.CMD";
    std::wistringstream folders(path);
    for (std::wstring folder; std::getline(folders, folder, L';');) {
        if (folder.empty()) continue;
        if (folder.back() != L'\\' && folder.back() != L'/') folder += L'\\';
        std::wistringstream endings(extensions);
        for (std::wstring ending; std::getline(endings, ending, L';');) {
            std::wstring candidate = folder + L"explorer" + ending;
            DWORD attributes = GetFileAttributesW(candidate.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return candidate;
        }
    }
    return {};
}

}  // namespace

Result<void> openFolder(const std::string& path) {
    std::string windowsPath = path;
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    std::wstring explorer = findExplorer();
    if (explorer.empty()) return fail("打开文件夹失败: 找不到 explorer");
    // One argument: the path in quotes (a Windows path holds no quote character).
    std::wstring commandLine = L"\"" + explorer + L"\" \"" + widen(windowsPath) + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(explorer.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                        &process))
        return fail("打开文件夹失败: 无法启动 explorer (" + std::to_string(GetLastError()) + ")");
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return {};
}

}  // namespace borvant::platform
