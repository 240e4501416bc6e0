#pragma once
// Runs fonts_probe in a fresh process and gives its exit status (see fonts_probe.cpp).
#include <string>

#include <windows.h>

#include "base/utf16_win.h"

namespace borvant::fonts {

inline DWORD runProbe(const std::wstring& arguments) {
    std::wstring command = L"\"" + widen(FONTS_PROBE) + L"\" " + arguments;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                        &startup, &process))
        return DWORD(-1);
    WaitForSingleObject(process.hProcess, 60000);
    DWORD status = DWORD(-1);
    GetExitCodeProcess(process.hProcess, &status);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return status;
}

}  // namespace borvant::fonts
