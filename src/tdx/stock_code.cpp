#include "tdx/stock_code.h"

#include <algorithm>
#include <cstdio>

#include "base/text.h"

namespace borvant::tdx {
namespace {

bool isMarketPrefix(std::string_view prefix) {
    return prefix == "sh" || prefix == "sz" || prefix == "bj";
}

// The market of a bare six-digit code, by its leading digits. Shares keep the simple rule (0
// and 3 Shenzhen, 6 Shanghai); funds, bonds and B shares take the exchange whose published
// code allocation gives it the range alone, or, where both exchanges list something there
// (15, 16 and 18 also hold Shanghai corporate bonds, 127 Shanghai enterprise bonds), the
// exchange whose securities stock pages show: Shenzhen's funds and convertible bonds. Beijing
// is certainly wrong for those. Every other code, Beijing's 4, 8 and 920 among them, is taken
// as Beijing.
struct MarketRange {
    std::string_view lead;
    const char* market;
};
constexpr MarketRange marketRanges[] = {
    {"0", "sz"},   {"3", "sz"},   {"6", "sh"},
    {"5", "sh"},                                                // Shanghai funds, ETFs, REITs
    {"900", "sh"},                                              // Shanghai B shares
    {"110", "sh"}, {"111", "sh"}, {"113", "sh"}, {"118", "sh"},  // Shanghai convertible bonds
    {"15", "sz"},  {"16", "sz"},  {"18", "sz"},                  // Shenzhen ETFs, LOFs, closed funds
    {"123", "sz"}, {"127", "sz"}, {"128", "sz"},                // Shenzhen convertible bonds
    {"200", "sz"},                                              // Shenzhen B shares
};

const char* marketOf(std::string_view digits) {
    for (const auto& range : marketRanges)
        if (digits.starts_with(range.lead)) return range.market;
    return "bj";
}

// One code point of `text` at `i`, or 0 with `length` 1 for a byte that does not start valid
// UTF-8.
char32_t codePointAt(std::string_view text, std::size_t i, std::size_t& length) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char lead = byte(i);
    length = lead < 0x80 ? 1 : (lead >> 5) == 0x6 ? 2 : (lead >> 4) == 0xE ? 3 : (lead >> 3) == 0x1E ? 4 : 0;
    if (length == 0 || i + length > text.size()) return length = 1, 0;
    char32_t c = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) return length = 1, 0;
        c = (c << 6) | (byte(i + k) & 0x3F);
    }
    static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < smallest[length] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return length = 1, 0;
    return c;
}

// Characters that would hide, move or break the text around them in a box: controls, line
// and paragraph separators, direction marks and the byte-order mark.
bool isHiddenCharacter(char32_t c) {
    return c < 0x20 || (c >= 0x7F && c < 0xA0) || c == 0x2028 || c == 0x2029 || c == 0x200E || c == 0x200F ||
           (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069) || c == 0xFEFF;
}

std::string escaped(const char* form, unsigned value) {
    char text[16];
    std::snprintf(text, sizeof text, form, value);
    return text;
}

}  // namespace

bool isSixDigits(std::string_view text) {
    return text.size() == 6 && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::string normalizeStockCode(std::string_view code) {
    // Only ASCII letters can make a valid code, so lower-casing ASCII is enough.
    std::string text = asciiLowered(trimWhiteSpace(code));
    if (text.empty()) return {};
    // Lengths count bytes: a full-width digit is three bytes and never a digit.
    if (text.size() == 8 && isMarketPrefix(text.substr(0, 2)) && isSixDigits(text.substr(2))) return text;
    if (text.size() == 6 && isSixDigits(text)) return marketOf(text) + text;
    return {};
}

std::string printableInput(std::string_view text) {
    std::string shown;
    std::size_t characters = 0;
    for (std::size_t i = 0, length = 0; i < text.size(); i += length) {
        if (characters == shownInputLength) return shown + "…";
        ++characters;
        const char32_t c = codePointAt(text, i, length);
        if (c == 0 && text[i] != '\0') shown += escaped("\\x%02X", static_cast<unsigned char>(text[i]));
        else if (isHiddenCharacter(c)) shown += escaped(c < 0x100 ? "\\x%02X" : "\\u%04X", unsigned(c));
        else shown.append(text.substr(i, length));
    }
    return shown;
}

Result<std::uint32_t> encodeTdxStockMessage(const std::string& code) {
    const std::string normalized = normalizeStockCode(code);
    if (normalized.empty()) return fail(badStockCodeText + printableInput(code));
    const std::string_view market = std::string_view(normalized).substr(0, 2);
    std::uint32_t number = market == "sh" ? 7 : market == "sz" ? 6 : 4;
    for (char digit : normalized.substr(2)) number = number * 10 + std::uint32_t(digit - '0');
    return number;
}

}  // namespace borvant::tdx
