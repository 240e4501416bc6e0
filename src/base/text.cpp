#include "base/text.h"

#include <algorithm>
#include <array>

namespace borvant {
namespace {

// Unicode's White_Space characters beyond ASCII, as UTF-8.
constexpr std::array<std::string_view, 19> wideWhiteSpace = {
    "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004", "\u2005", "\u2006",
    "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029", "\u202F", "\u205F", "\u3000"};

constexpr std::string_view byteOrderMark = "\uFEFF";

bool isAsciiSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The length of the space at the start (or end) of `text`, 0 when there is none.
std::size_t spaceAt(std::string_view text, bool atEnd, bool withByteOrderMark) {
    if (text.empty()) return 0;
    if (isAsciiSpace(atEnd ? text.back() : text.front())) return 1;
    auto there = [&](std::string_view space) { return atEnd ? text.ends_with(space) : text.starts_with(space); };
    for (auto space : wideWhiteSpace)
        if (there(space)) return space.size();
    if (withByteOrderMark && there(byteOrderMark)) return byteOrderMark.size();
    return 0;
}

std::string trimmed(std::string_view text, bool withByteOrderMark) {
    while (std::size_t n = spaceAt(text, false, withByteOrderMark)) text.remove_prefix(n);
    while (std::size_t n = spaceAt(text, true, withByteOrderMark)) text.remove_suffix(n);
    return std::string(text);
}

}  // namespace

std::string trimWhiteSpace(std::string_view text) { return trimmed(text, false); }

std::string trimPathSpace(std::string_view text) { return trimmed(text, true); }

char asciiLower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

char asciiUpper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

std::string asciiLowered(std::string_view text) {
    std::string lowered(text);
    for (char& c : lowered) c = asciiLower(c);
    return lowered;
}

bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return asciiLower(x) == asciiLower(y); });
}

std::string bracketedHost(std::string_view host) {
    if (host.find(':') != std::string_view::npos) return "[" + std::string(host) + "]";
    return std::string(host);
}

Error systemError(std::string_view operation, std::string_view path, SystemErrorCode code) {
    return fail(std::string(operation) + " " + std::string(path) + ": " + systemErrorText(code));
}

}  // namespace borvant
