#include "platform/desktop/stock_message.h"

#include "base/text.h"
#include "base/utf16_win.h"

namespace borvant::platform {

Result<void> postStockMessage(std::uint32_t stockNumber) {
    const UINT message = RegisterWindowMessageW(L"Stock");
    if (message == 0) return fail("注册通达信联动消息失败: " + systemErrorText(GetLastError()));
    if (!PostMessageW(HWND_BROADCAST, message, WPARAM(stockNumber), 0))
        return fail("发送通达信联动消息失败: " + systemErrorText(GetLastError()));
    return {};
}

}  // namespace borvant::platform
