#include "platform/desktop/top_windows.h"

#include "platform/desktop/x11_windows_posix.h"

namespace borvant::platform {

WindowHandle findWindowByPID(ProcessId id) {
    const auto connection = x11::Connection::shared();
    const x11::Connection& x = *connection;
    if (!x.ok()) return 0;
    const xcb_atom_t pidAtom = x.atom("_NET_WM_PID");
    for (xcb_window_t window : x.topLevelWindows()) {
        if (x.cardinal(window, pidAtom, XCB_ATOM_CARDINAL) != id) continue;
        if (x.isVisible(window)) return window;
    }
    return 0;
}

void bringWindowToFront(WindowHandle handle) {
    const auto connection = x11::Connection::shared();
    const x11::Connection& x = *connection;
    if (!x.ok() || handle == 0) return;
    const auto window = xcb_window_t(handle);
    // Mapping an iconic window asks for it to be restored.
    xcb_map_window(x.get(), window);

    // The window manager, when there is one, activates on request (source: a pager, which
    // it obeys without focus-stealing checks).
    xcb_client_message_event_t activate{};
    activate.response_type = XCB_CLIENT_MESSAGE;
    activate.format = 32;
    activate.window = window;
    activate.type = x.atom("_NET_ACTIVE_WINDOW");
    activate.data.data32[0] = 2;
    activate.data.data32[1] = XCB_CURRENT_TIME;
    xcb_send_event(x.get(), 0, x.root(), XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&activate));

    // Without a window manager nobody else will: raise the window (or the frame that holds
    // it) to the top and give it the keyboard focus.
    xcb_window_t topmost = window;
    for (xcb_window_t up = x.parent(topmost); up != XCB_WINDOW_NONE && up != x.root(); up = x.parent(up))
        topmost = up;
    const std::uint32_t above = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(x.get(), topmost, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    xcb_set_input_focus(x.get(), XCB_INPUT_FOCUS_PARENT, window, XCB_CURRENT_TIME);
    x.sync();
}

}  // namespace borvant::platform
