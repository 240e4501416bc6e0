#pragma once
// Tdx's "Stock" message: posted to every top-level window, it makes each running Tdx switch
// its view to the stock whose number it carries (market digit and six code digits, read as
// one decimal number).
#include <cstdint>

#include "base/result.h"

namespace borvant::platform {

// Posts without waiting for any window to handle it. Fails with
// "注册通达信联动消息失败: …" when the message name cannot be registered and
// "发送通达信联动消息失败: …" when it cannot be posted.
Result<void> postStockMessage(std::uint32_t stockNumber);

}  // namespace borvant::platform
