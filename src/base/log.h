#pragma once
// The diagnostic log: one line, prefixed with the local time as "2026/12/14 09:05:07 ", on
// standard error and in the log file. A Windows GUI program has no standard error, so the
// file is where a failure in the field can be read; it is capped in size.
#include <cstdint>
#include <string>
#include <string_view>

namespace borvant {

void logLine(std::string_view text);

// %LOCALAPPDATA%\borvant\logs\borvant.log on Windows, $XDG_STATE_HOME/borvant/borvant.log
// (~/.local/state when unset) elsewhere; empty when the system names no such folder.
std::string logFilePath();

// Once the file passes this size it becomes <file>.1 (replacing an older one) and a new file
// starts, so the log never takes more than about twice this.
inline constexpr std::uint64_t logFileLimit = 1024 * 1024;

}  // namespace borvant
