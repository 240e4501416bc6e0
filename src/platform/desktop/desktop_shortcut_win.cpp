#include "platform/desktop/desktop_shortcut.h"

#include <vector>

#include "base/text.h"
#include "base/utf16_win.h"
#include "platform/desktop/shortcut_text.h"

namespace borvant::platform {

const char* const desktopShortcutSuffix = ".lnk";

namespace {

std::wstring environmentText(const wchar_t* name) {
    DWORD n = GetEnvironmentVariableW(name, nullptr, 0);
    if (n == 0) return {};
    std::wstring value(n, L'\0');
    n = GetEnvironmentVariableW(name, value.data(), n);
    value.resize(n);
    return value;
}

std::vector<std::wstring> splitList(const std::wstring& list) {
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    while (start <= list.size()) {
        std::size_t end = list.find(L';', start);
        if (end == std::wstring::npos) end = list.size();
        if (end > start) parts.push_back(list.substr(start, end - start));
        start = end + 1;
    }
    return parts;
}

// The program found through the PATH alone, trying each ending of PATHEXT: not the system
// folders first, as CreateProcessW would search them.
std::wstring findOnPath(const std::wstring& name) {
    std::wstring extensions = environmentText(L"PATHEXT");
    if (extensions.empty()) extensions = L".com;.exe;.bat;.cmd";
    for (const auto& folder : splitList(environmentText(L"PATH"))) {
        for (const auto& extension : splitList(extensions)) {
            std::wstring candidate = folder;
            if (!candidate.empty() && candidate.back() != L'\\' && candidate.back() != L'/')
                candidate.push_back(L'\\');
            candidate += name + extension;
            DWORD attributes = GetFileAttributesW(candidate.c_str());
            if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY))
                return candidate;
        }
    }
    return {};
}

}  // namespace

Result<void> writeDesktopShortcut(const ShortcutValues& values) {
    std::wstring program = findOnPath(L"powershell");
    if (program.empty()) return fail("exec: \"powershell\": executable file not found in %PATH%");

    std::string commandLine = windowsCommandLineArgument(narrow(program)) + " -NoProfile -Command " +
                              windowsCommandLineArgument(powerShellShortcutScript(values));
    std::wstring wideLine = widen(commandLine);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), wideLine.data(), nullptr, nullptr, FALSE,
                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup,
                        &process))
        return fail("exec: powershell: " + systemErrorText(GetLastError()));
    CloseHandle(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD code = 1;
    GetExitCodeProcess(process.hProcess, &code);
    CloseHandle(process.hProcess);
    if (code != 0) return fail("exit status " + std::to_string(code));
    return {};
}

}  // namespace borvant::platform
