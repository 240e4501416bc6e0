#include "platform/process/processes.h"

#include "base/text.h"
#include "base/utf16_win.h"

#include <tlhelp32.h>  // after <windows.h>, which it needs

namespace borvant::platform {

static_assert(sizeof(PROCESSENTRY32W) == 568);

std::vector<RunningProcess> processSnapshot() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return {};
    std::vector<RunningProcess> processes;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof(entry);
    if (Process32FirstW(snapshot, &entry)) {
        do {
            processes.push_back({entry.th32ProcessID, narrow(entry.szExeFile)});
        } while (Process32NextW(snapshot, &entry));
    }
    CloseHandle(snapshot);
    return processes;
}

Result<std::string> processImagePath(ProcessId id) {
    HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, id);
    if (!process) return fail(systemErrorText(GetLastError()));
    // A path of 260 units or more does not fit and is reported as an error.
    wchar_t path[260];
    DWORD length = 260;
    const BOOL ok = QueryFullProcessImageNameW(process, 0, path, &length);
    const DWORD error = GetLastError();
    CloseHandle(process);
    if (!ok) return fail(systemErrorText(error));
    return narrow(std::wstring_view(path, length));
}

Result<ProcessId> startProgram(const std::string& program, const std::string& workingFolder) {
    const std::wstring application = widen(program);
    // The command line is the program's own path alone: no arguments.
    std::wstring commandLine = L"\"" + application + L"\"";
    const std::wstring folder = widen(workingFolder);
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(application.c_str(), commandLine.data(), nullptr, nullptr, FALSE, 0,
                        nullptr, folder.c_str(), &startup, &started))
        return fail(program + ": " + systemErrorText(GetLastError()));
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
    return ProcessId(started.dwProcessId);
}

bool terminateProcess(ProcessId id) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, id);
    if (!process) return false;
    const bool ended = TerminateProcess(process, 1) != 0;
    CloseHandle(process);
    return ended;
}

ProcessId currentProcessId() { return ProcessId(GetCurrentProcessId()); }

}  // namespace borvant::platform
