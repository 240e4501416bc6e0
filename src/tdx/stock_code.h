#pragma once
// Stock codes as web pages write them ("600519", " SZ000001 ", "sh600519") turned into the
// market-prefixed form Tdx knows, and into the number its stock message carries.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/result.h"

namespace borvant::tdx {

inline constexpr const char* badStockCodeText = "股票代码格式不正确: ";

// Exactly six ASCII digits.
bool isSixDigits(std::string_view text);

// White space removed from both ends, Unicode spaces (such as the ideographic space) included.
std::string trimWhiteSpace(std::string_view text);

// "sh", "sz" or "bj" followed by six digits; the empty text when the input is not a stock
// code. A bare six-digit code takes its market from its first digit: 0 and 3 Shenzhen,
// 6 Shanghai, any other Beijing. A given prefix is kept as it is.
std::string normalizeStockCode(std::string_view code);

// The market digit (sh 7, sz 6, bj 4) followed by the six code digits, as one decimal number.
Result<std::uint32_t> encodeTdxStockMessage(const std::string& code);

}  // namespace borvant::tdx
