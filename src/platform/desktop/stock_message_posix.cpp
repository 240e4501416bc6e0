#include "platform/desktop/stock_message.h"

#include "platform/desktop/x11_windows_posix.h"

namespace borvant::platform {

// The X11 form of the message: a ClientMessage of type "Stock", format 32, the stock number
// in its first item, sent to every top-level window (to the program that made the window).
Result<void> postStockMessage(std::uint32_t stockNumber) {
    const auto connection = x11::Connection::shared();
    const x11::Connection& x = *connection;
    if (!x.ok()) return fail("注册通达信联动消息失败: 无法连接 X 显示服务器");
    const xcb_atom_t stock = x.atom("Stock");
    if (stock == XCB_ATOM_NONE) return fail("注册通达信联动消息失败: 无法登记原子 Stock");

    for (xcb_window_t window : x.topLevelWindows()) {
        xcb_client_message_event_t message{};
        message.response_type = XCB_CLIENT_MESSAGE;
        message.format = 32;
        message.window = window;
        message.type = stock;
        message.data.data32[0] = stockNumber;
        xcb_send_event(x.get(), 0, window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&message));
    }
    if (!x.sync()) return fail("发送通达信联动消息失败: X 连接已断开");
    return {};
}

}  // namespace borvant::platform
