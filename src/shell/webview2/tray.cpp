#include "shell/webview2/tray.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>

#include <shellapi.h>

#include "base/log.h"
#include "base/utf16_win.h"

namespace borvant::shell::webview2 {
namespace {

const wchar_t* const trayClassName = L"Borvant.Tray";
constexpr UINT iconMessage = WM_APP + 1;
constexpr UINT tooltipMessage = WM_APP + 2;  // lParam: the new text, a std::string*
constexpr UINT iconId = 1;
constexpr UINT firstItemCommand = 100;

void removeIcon(HWND window) {
    NOTIFYICONDATAW data{};
    data.cbSize = sizeof data;
    data.hWnd = window;
    data.uID = iconId;
    Shell_NotifyIconW(NIM_DELETE, &data);
}

// The windows whose icons are shown, for the end of the process: Windows keeps the icon of an
// ended process on the taskbar until the pointer passes over it.
std::mutex shownMutex;
std::vector<HWND>& shownIcons() {
    static std::vector<HWND> windows;
    return windows;
}

void removeShownIcons() {
    std::lock_guard lock(shownMutex);
    for (HWND window : shownIcons()) removeIcon(window);
    shownIcons().clear();
}

void rememberShown(HWND window) {
    static std::once_flag atExit;
    std::call_once(atExit, [] { std::atexit(removeShownIcons); });
    std::lock_guard lock(shownMutex);
    shownIcons().push_back(window);
}

void forgetShown(HWND window) {
    std::lock_guard lock(shownMutex);
    std::erase(shownIcons(), window);
}

std::uint32_t readLittle(const unsigned char* at, int bytes) {
    std::uint32_t value = 0;
    for (int i = bytes - 1; i >= 0; --i) value = (value << 8) | at[i];
    return value;
}

}  // namespace

Result<HICON> iconFromIcoBytes(std::string_view ico, int width, int height) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(ico.data());
    // Header: reserved 0, type 1 (icon), image count; then 16 bytes per image.
    if (ico.size() < 6 || readLittle(bytes, 2) != 0 || readLittle(bytes + 2, 2) != 1)
        return fail("not an icon file");
    std::size_t count = readLittle(bytes + 4, 2);
    if (count == 0 || ico.size() < 6 + 16 * count) return fail("icon file directory is cut short");

    // The smallest image at least as large as asked for, else the largest one.
    const unsigned char* best = nullptr;
    int bestSide = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* entry = bytes + 6 + 16 * i;
        int side = entry[0] == 0 ? 256 : entry[0];
        std::size_t size = readLittle(entry + 8, 4), offset = readLittle(entry + 12, 4);
        if (size == 0 || offset > ico.size() || size > ico.size() - offset) return fail("icon image lies outside the file");
        bool fits = side >= width, bestFits = best && bestSide >= width;
        if (!best || (fits && (!bestFits || side < bestSide)) || (!fits && !bestFits && side > bestSide)) {
            best = entry;
            bestSide = side;
        }
    }
    std::size_t size = readLittle(best + 8, 4), offset = readLittle(best + 12, 4);
    // Image data is a BMP without its file header or a PNG; this call takes both. It does
    // not change the bytes, whatever its parameter type says.
    HICON icon = CreateIconFromResourceEx(const_cast<BYTE*>(bytes + offset), static_cast<DWORD>(size), TRUE,
                                          0x00030000, width, height, LR_DEFAULTCOLOR);
    if (!icon) return fail("icon image could not be read (error " + std::to_string(GetLastError()) + ")");
    return icon;
}

struct Tray::Running {
    TrayOptions setup;
    HWND window = nullptr;
    HICON icon = nullptr;
    UINT taskbarCreated = 0;

    NOTIFYICONDATAW iconData() const {
        NOTIFYICONDATAW data{};
        data.cbSize = sizeof data;
        data.hWnd = window;
        data.uID = iconId;
        data.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
        data.uCallbackMessage = iconMessage;
        data.hIcon = icon;
        std::wstring tip = widen(setup.tooltip);
        wcsncpy(data.szTip, tip.c_str(), sizeof data.szTip / sizeof data.szTip[0] - 1);
        return data;
    }

    void addIcon() {
        NOTIFYICONDATAW data = iconData();
        if (!Shell_NotifyIconW(NIM_ADD, &data)) logLine("The tray icon could not be added");
    }

    void showMenu() {
        HMENU menu = CreatePopupMenu();
        for (std::size_t i = 0; i < setup.items.size(); ++i)
            AppendMenuW(menu, MF_STRING, firstItemCommand + i, widen(setup.items[i].title).c_str());
        POINT cursor{};
        GetCursorPos(&cursor);
        // Without the foreground the menu would not close when the user clicks elsewhere.
        SetForegroundWindow(window);
        TrackPopupMenu(menu, TPM_RIGHTBUTTON | TPM_BOTTOMALIGN, cursor.x, cursor.y, 0, window, nullptr);
        PostMessageW(window, WM_NULL, 0, 0);
        DestroyMenu(menu);
    }

    static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM w, LPARAM l) {
        auto* self = reinterpret_cast<Running*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        if (!self) return DefWindowProcW(window, message, w, l);
        if (message == iconMessage && (l == WM_LBUTTONUP || l == WM_RBUTTONUP)) {
            self->showMenu();
            return 0;
        }
        if (message == WM_COMMAND && HIWORD(w) == 0) {
            std::size_t item = LOWORD(w) - firstItemCommand;
            if (LOWORD(w) >= firstItemCommand && item < self->setup.items.size() && self->setup.items[item].onClick)
                self->setup.items[item].onClick();
            return 0;
        }
        if (message == tooltipMessage) {
            self->setup.tooltip = *reinterpret_cast<const std::string*>(l);
            NOTIFYICONDATAW data = self->iconData();
            data.uFlags = NIF_TIP;
            Shell_NotifyIconW(NIM_MODIFY, &data);
            return 0;
        }
        if (message == WM_ENDSESSION && w) {  // the user logs off: the process ends next
            removeShownIcons();
            return 0;
        }
        if (self->taskbarCreated && message == self->taskbarCreated) {  // Explorer restarted
            self->addIcon();
            return 0;
        }
        return DefWindowProcW(window, message, w, l);
    }
};

Result<std::shared_ptr<Tray>> Tray::start(const TrayOptions& options) {
    auto running = std::make_shared<Running>();
    running->setup = options;
    std::promise<Result<HWND>> started;
    auto window = started.get_future();

    std::thread([running, &started] {
        auto icon = iconFromIcoBytes(running->setup.icon, GetSystemMetrics(SM_CXSMICON), GetSystemMetrics(SM_CYSMICON));
        if (!icon) return started.set_value(wrap("tray icon: ", icon.error()));
        running->icon = icon.value();

        WNDCLASSEXW windowClass{};
        windowClass.cbSize = sizeof windowClass;
        windowClass.lpfnWndProc = &Running::procedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.lpszClassName = trayClassName;
        RegisterClassExW(&windowClass);
        // A hidden top-level window (not a message-only one), so that it hears TaskbarCreated.
        running->window = CreateWindowExW(0, trayClassName, L"", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr,
                                          GetModuleHandleW(nullptr), nullptr);
        if (!running->window)
            return started.set_value(fail("the tray window could not be created (error " +
                                          std::to_string(GetLastError()) + ")"));
        running->taskbarCreated = RegisterWindowMessageW(L"TaskbarCreated");
        SetWindowLongPtrW(running->window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(running.get()));
        running->addIcon();
        rememberShown(running->window);
        started.set_value(running->window);

        MSG message;
        while (GetMessageW(&message, nullptr, 0, 0) > 0) {
            TranslateMessage(&message);
            DispatchMessageW(&message);
        }
    }).detach();

    auto made = window.get();
    if (!made) return made.failure();
    std::shared_ptr<Tray> tray(new Tray());
    tray->window_ = made.value();
    tray->running_ = std::move(running);
    return tray;
}

void Tray::setTooltip(const std::string& text) {
    // Carried out on the tray's thread, which owns the text the icon is re-added with.
    SendMessageW(window_, tooltipMessage, 0, reinterpret_cast<LPARAM>(&text));
}

void Tray::close() {
    forgetShown(window_);
    removeIcon(window_);
}

}  // namespace borvant::shell::webview2
