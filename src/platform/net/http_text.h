#pragma once
// Small text rules of HTTP header lines, shared by both outgoing clients.
#include <string>
#include <string_view>

#include "base/text.h"

namespace borvant::platform {

// The text without surrounding blanks and line ends.
inline std::string trimmed(std::string_view text) {
    std::size_t b = text.find_first_not_of(" \t\r\n");
    if (b == std::string_view::npos) return {};
    std::size_t e = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(b, e - b + 1));
}

// Header names compare ignoring ASCII letter case.
inline bool sameName(std::string_view a, std::string_view b) { return equalsIgnoringAsciiCase(a, b); }

}  // namespace borvant::platform
