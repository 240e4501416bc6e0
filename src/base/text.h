#pragma once
// Small text rules that every layer shares, each written once: white space, ASCII letter
// case, a host as it stands in an address, and the system's text for an error code.
#include <string>
#include <string_view>

#include "base/result.h"

namespace borvant {

// ---- White space ----
// Two rules, on purpose: they differ only in U+FEFF (the byte-order mark, also the
// zero-width no-break space).

// Unicode's White_Space characters (tab to carriage return, the space, NEL, the no-break
// spaces, U+1680, U+2000..U+200A, the line and paragraph separators, U+205F and the full-width
// space U+3000) trimmed from both ends. For what a user typed as a stock code or wrote as a
// line of user.ini: a U+FEFF stays, so a code that starts with one is not a code.
std::string trimWhiteSpace(std::string_view text);

// White space and U+FEFF trimmed from both ends. For the folders and items of a backup or a
// restore, which may come pasted from a file an editor began with a byte-order mark.
std::string trimPathSpace(std::string_view text);

// ---- ASCII letter case ----
// Only A-Z and a-z change; every other byte, UTF-8 included, stays as it is. For names the
// system or a protocol compares that way (header names, file extensions, display layers);
// names compared as the file system does are folded in base/case_folding.h.

char asciiLower(char c);
char asciiUpper(char c);
std::string asciiLowered(std::string_view text);
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

// ---- Hosts ----

// The host as it stands in an address or a Host field: an IPv6 literal (it holds a ':')
// in brackets, "[::1]"; any other host as it is.
std::string bracketedHost(std::string_view host);

// ---- System errors ----

// The code a failed system call leaves: errno on POSIX, GetLastError() (or a registry or
// COM status) on Windows.
#ifdef _WIN32
using SystemErrorCode = unsigned long;
#else
using SystemErrorCode = int;
#endif

// The system's own text for the code, in UTF-8 and without a line end ("Windows error <n>"
// when Windows has none).
std::string systemErrorText(SystemErrorCode code);

// "<operation> <path>: <the system's text>", the error of a file operation.
Error systemError(std::string_view operation, std::string_view path, SystemErrorCode code);

}  // namespace borvant
