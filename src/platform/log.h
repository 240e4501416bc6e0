#pragma once
// The diagnostic log: one line on standard error, prefixed with the local time
// as "2026/12/14 09:05:07 ".
#include <string_view>

namespace borvant {

void logLine(std::string_view text);

}  // namespace borvant
