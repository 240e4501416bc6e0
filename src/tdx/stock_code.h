#pragma once
// Stock codes as web pages write them ("600519", " SZ000001 ", "sh600519") turned into the
// market-prefixed form Tdx knows, and into the number its stock message carries.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.h"

namespace borvant::tdx {

inline constexpr const char* badStockCodeText = "股票代码格式不正确: ";

// Exactly six ASCII digits.
bool isSixDigits(std::string_view text);

// "sh", "sz" or "bj" followed by six digits; the empty text when the input is not a stock
// code. A bare six-digit code takes its market from its leading digits: shares 0 and 3
// Shenzhen, 6 Shanghai; funds, bonds and B shares the exchange that lists the range (5, 900,
// 110, 111, 113, 118 Shanghai; 15, 16, 18, 123, 128, 200 Shenzhen); any other Beijing. A
// given prefix is kept as it is.
std::string normalizeStockCode(std::string_view code);

// How many characters of a rejected input a message shows before "…".
inline constexpr std::size_t shownInputLength = 32;

// The input as a message box can show it: controls, direction marks and bytes that are not
// UTF-8 written as \xHH or \uHHHH, and cut to shownInputLength characters with "…".
std::string printableInput(std::string_view text);

// The market digit (sh 7, sz 6, bj 4) followed by the six code digits, as one decimal number.
Result<std::uint32_t> encodeTdxStockMessage(const std::string& code);

}  // namespace borvant::tdx
