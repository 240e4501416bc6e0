#include "tdx/stock_code.h"

#include <algorithm>
#include <array>

namespace borvant::tdx {
namespace {

// The white space characters of Unicode, as UTF-8.
constexpr std::array<std::string_view, 25> whiteSpace = {
    "\t", "\n", "\v", "\f", "\r", " ", "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001",
    "\u2002", "\u2003", "\u2004", "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A",
    "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

std::size_t whiteSpaceAt(std::string_view text, bool atEnd) {
    for (auto space : whiteSpace) {
        if (atEnd ? text.ends_with(space) : text.starts_with(space)) return space.size();
    }
    return 0;
}

bool isMarketPrefix(std::string_view prefix) {
    return prefix == "sh" || prefix == "sz" || prefix == "bj";
}

}  // namespace

bool isSixDigits(std::string_view text) {
    return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string trimWhiteSpace(std::string_view text) {
    while (std::size_t n = whiteSpaceAt(text, false)) text.remove_prefix(n);
    while (std::size_t n = whiteSpaceAt(text, true)) text.remove_suffix(n);
    return std::string(text);
}

std::string normalizeStockCode(std::string_view code) {
    std::string text = trimWhiteSpace(code);
    // Only ASCII letters can make a valid code, so lower-casing ASCII is enough.
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (text.empty()) return {};
    // Lengths count bytes: a full-width digit is three bytes and never a digit.
    if (text.size() == 8 && isMarketPrefix(text.substr(0, 2)) && isSixDigits(text.substr(2))) return text;
    if (text.size() == 6 && isSixDigits(text)) {
        switch (text[0]) {
            case '0':
            case '3': return "sz" + text;
            case '6': return "sh" + text;
            default: return "bj" + text;
        }
    }
    return {};
}

Result<std::uint32_t> encodeTdxStockMessage(const std::string& code) {
    const std::string normalized = normalizeStockCode(code);
    if (normalized.empty()) return fail(badStockCodeText + code);
    const std::string_view market = std::string_view(normalized).substr(0, 2);
    std::uint32_t number = market == "sh" ? 7 : market == "sz" ? 6 : 4;
    for (char digit : normalized.substr(2)) number = number * 10 + std::uint32_t(digit - '0');
    return number;
}

}  // namespace borvant::tdx
