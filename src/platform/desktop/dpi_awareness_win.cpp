#include "platform/desktop/dpi_awareness.h"

#include <windows.h>

namespace borvant::platform {
namespace {

// DPI_AWARENESS_CONTEXT_PER_MONITOR_AWARE_V2; older systems lack the functions, so each is
// looked up at run time and a missing one counts as a failed attempt.
const HANDLE perMonitorAwareV2 = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-4));

template <class F>
F lookUp(const wchar_t* dll, const char* name) {
    HMODULE module = LoadLibraryW(dll);
    if (!module) return nullptr;
    return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

}  // namespace

void enableDPIAwareness() {
    using SetContext = BOOL(WINAPI*)(HANDLE);
    if (auto set = lookUp<SetContext>(L"user32.dll", "SetProcessDpiAwarenessContext"))
        if (set(perMonitorAwareV2) != 0) return;

    using SetAwareness = HRESULT(WINAPI*)(int);
    if (auto set = lookUp<SetAwareness>(L"shcore.dll", "SetProcessDpiAwareness"))
        if (set(2) == S_OK) return;

    using SetAware = BOOL(WINAPI*)();
    if (auto set = lookUp<SetAware>(L"user32.dll", "SetProcessDPIAware")) set();
}

void prepareDPIAwareThread() {
    using SetThreadContext = HANDLE(WINAPI*)(HANDLE);
    if (auto set = lookUp<SetThreadContext>(L"user32.dll", "SetThreadDpiAwarenessContext"))
        set(perMonitorAwareV2);
}

}  // namespace borvant::platform
