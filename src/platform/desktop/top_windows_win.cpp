#include "platform/desktop/top_windows.h"

#include "base/utf16_win.h"

namespace borvant::platform {
namespace {

// What one search looks for and where it leaves its result; it travels through
// EnumWindows' parameter, so concurrent searches share nothing.
struct WindowSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK visitTopWindow(HWND window, LPARAM parameter) {
    auto* search = reinterpret_cast<WindowSearch*>(parameter);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    if (owner != search->processId || !IsWindowVisible(window)) return TRUE;
    search->found = window;
    return FALSE;
}

}  // namespace

WindowHandle findWindowByPID(ProcessId id) {
    WindowSearch search{id, nullptr};
    EnumWindows(visitTopWindow, reinterpret_cast<LPARAM>(&search));
    return reinterpret_cast<WindowHandle>(search.found);
}

void bringWindowToFront(WindowHandle window) {
    HWND hwnd = reinterpret_cast<HWND>(window);
    ShowWindow(hwnd, SW_RESTORE);
    SetForegroundWindow(hwnd);
}

}  // namespace borvant::platform
