#include "shell/webview2/single_instance.h"

#include <chrono>
#include <cstdint>
#include <thread>

#include <shellapi.h>

#include "base/log.h"
#include "base/utf16_win.h"
#include "shell/second_launch.h"

namespace borvant::shell::webview2 {
namespace {

// Marks a WM_COPYDATA as a launch handed over by another copy ("BvLa").
constexpr ULONG_PTR launchMark = 0x42764c61;
constexpr UINT deliverLaunchMessage = WM_APP + 1;
// How long a later copy waits for the first copy's launch window to be published.
constexpr auto findWindowPatience = std::chrono::seconds(5);

std::wstring windowClassFor(const std::string& id) { return L"Borvant.Launches." + widen(id); }

// Where the first copy publishes its launch window for later copies: a small shared block
// named after the lock. Enumerating message-only windows by class instead sometimes missed a
// window that existed (seen under Wine), and the launch was dropped.
std::wstring publishedWindowName(const std::string& id) { return L"Local\\" + widen(id) + L".LaunchWindow"; }

HANDLE publishWindow(const std::string& id, HWND window) {
    HANDLE block = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(std::uint64_t),
                                      publishedWindowName(id).c_str());
    if (!block) return nullptr;
    if (void* view = MapViewOfFile(block, FILE_MAP_WRITE, 0, 0, sizeof(std::uint64_t))) {
        *static_cast<volatile std::uint64_t*>(view) = reinterpret_cast<std::uintptr_t>(window);
        UnmapViewOfFile(view);
    }
    return block;
}

HWND publishedWindow(const std::string& id) {
    HANDLE block = OpenFileMappingW(FILE_MAP_READ, FALSE, publishedWindowName(id).c_str());
    if (!block) return nullptr;
    std::uint64_t value = 0;
    if (const void* view = MapViewOfFile(block, FILE_MAP_READ, 0, 0, sizeof(std::uint64_t))) {
        value = *static_cast<const volatile std::uint64_t*>(view);
        UnmapViewOfFile(view);
    }
    CloseHandle(block);
    return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(value));
}

// The window must still be the first copy's launch window, not a handle used again since.
bool isLaunchWindow(HWND window, const std::wstring& className) {
    wchar_t name[256] = L"";
    return window && IsWindow(window) && GetClassNameW(window, name, 256) && className == name;
}

// It is published right after the lock is taken, so only a start at the very same moment
// has to wait at all.
HWND findFirstCopy(const std::string& id) {
    std::wstring className = windowClassFor(id);
    auto deadline = std::chrono::steady_clock::now() + findWindowPatience;
    for (;;) {
        if (HWND window = publishedWindow(id); isLaunchWindow(window, className)) return window;
        if (std::chrono::steady_clock::now() > deadline) return nullptr;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void handOver(const std::string& id, const SecondLaunch& launch) {
    HWND first = findFirstCopy(id);
    if (!first) {
        logLine("The running copy has no launch window; this launch is dropped");
        return;
    }
    // The user just started this copy, so it may pass the right to come to the front on.
    DWORD firstProcess = 0;
    GetWindowThreadProcessId(first, &firstProcess);
    AllowSetForegroundWindow(firstProcess);

    std::string text = encodeLaunch(launch);
    COPYDATASTRUCT data{};
    data.dwData = launchMark;
    data.cbData = static_cast<DWORD>(text.size());
    data.lpData = text.data();
    DWORD_PTR answer = 0;
    if (!SendMessageTimeoutW(first, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&data), SMTO_ABORTIFHUNG, 5000, &answer))
        logLine("The running copy did not take this launch (error " + std::to_string(GetLastError()) + ")");
}

}  // namespace

SecondLaunch currentLaunch() {
    SecondLaunch launch;
    int count = 0;
    if (LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 1; i < count; ++i) launch.args.push_back(narrow(args[i]));
        LocalFree(args);
    }
    std::wstring folder(GetCurrentDirectoryW(0, nullptr), L'\0');
    folder.resize(GetCurrentDirectoryW(static_cast<DWORD>(folder.size()), folder.data()));
    launch.workingDirectory = narrow(folder);
    return launch;
}

Result<std::unique_ptr<SingleInstance>> SingleInstance::acquire(const std::string& id, const SecondLaunch& launch,
                                                                std::function<void(const SecondLaunch&)> onLaunch) {
    std::unique_ptr<SingleInstance> self(new SingleInstance());
    // "Local\" is the session's namespace: one copy per logon session. The mutex goes with
    // the process, so a copy that crashed leaves no lock behind.
    self->mutex_ = CreateMutexW(nullptr, FALSE, (L"Local\\" + widen(id)).c_str());
    if (!self->mutex_) return fail("the single-instance lock could not be made (error " +
                                   std::to_string(GetLastError()) + ")");
    if (GetLastError() == ERROR_ALREADY_EXISTS) {
        handOver(id, launch);
        self->role_ = Role::HandedOver;
        return self;
    }

    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &SingleInstance::procedure;
    windowClass.hInstance = GetModuleHandleW(nullptr);
    std::wstring className = windowClassFor(id);
    windowClass.lpszClassName = className.c_str();
    RegisterClassExW(&windowClass);
    self->window_ = CreateWindowExW(0, className.c_str(), L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr,
                                    GetModuleHandleW(nullptr), nullptr);
    if (!self->window_) return fail("the launch window could not be created (error " +
                                    std::to_string(GetLastError()) + ")");
    self->onLaunch_ = std::move(onLaunch);
    SetWindowLongPtrW(self->window_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self.get()));
    self->published_ = publishWindow(id, self->window_);
    if (!self->published_) logLine("The launch window could not be published (error " + std::to_string(GetLastError()) +
                                   "); later launches will not reach this copy");
    return self;
}

SingleInstance::~SingleInstance() {
    if (published_) CloseHandle(published_);
    if (window_) DestroyWindow(window_);
    if (mutex_) CloseHandle(mutex_);
}

LRESULT CALLBACK SingleInstance::procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
    auto* self = reinterpret_cast<SingleInstance*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (self && message == WM_COPYDATA) {
        const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(l);
        if (!data || data->dwData != launchMark || (data->cbData && !data->lpData)) return FALSE;
        auto launch = decodeLaunch(std::string(static_cast<const char*>(data->lpData), data->cbData));
        if (!launch) return FALSE;
        // The sender waits while this runs: answer at once, deliver from the loop. The
        // message carries nothing, so one posted by another program finds an empty queue.
        self->waiting_.push_back(std::move(*launch));
        PostMessageW(window, deliverLaunchMessage, 0, 0);
        return TRUE;
    }
    if (self && message == deliverLaunchMessage) {
        while (!self->waiting_.empty()) {
            SecondLaunch launch = std::move(self->waiting_.front());
            self->waiting_.pop_front();
            if (self->onLaunch_) self->onLaunch_(launch);
        }
        return 0;
    }
    return DefWindowProcW(window, message, w, l);
}

}  // namespace borvant::shell::webview2
