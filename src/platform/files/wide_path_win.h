#pragma once
// The wide form of a path for the file API. Windows refuses a path of MAX_PATH (260)
// characters or more (248 for a new folder) unless it is in the "\\?\" form, or unless the
// program declares itself long-path aware in its manifest and the user has also turned on
// the system-wide LongPathsEnabled switch, which most PCs lack. So a long path is made
// absolute and given that prefix ("\\?\D:\..." or "\\?\UNC\server\share\..."); Windows then
// takes it as it is, which is why it is first cleaned by GetFullPathNameW ("/" to "\",
// "." and ".." resolved). Shorter paths are passed unchanged and keep Windows' usual handling.
#include <string>
#include <string_view>

#include "base/utf16_win.h"

namespace borvant::platform {

// At this length CreateDirectoryW already fails without the prefix.
inline constexpr std::size_t longPathLength = 248;

inline std::wstring widePath(std::string_view path) {
    std::wstring wide = widen(path);
    if (wide.size() < longPathLength || wide.starts_with(L"\\\\?\\") || wide.starts_with(L"\\\\.\\"))
        return wide;
    DWORD n = GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    if (n == 0) return wide;
    std::wstring full(n, L'\0');
    n = GetFullPathNameW(wide.c_str(), n, full.data(), nullptr);
    if (n == 0 || n >= full.size()) return wide;
    full.resize(n);
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    if (full.size() >= 3 && full[1] == L':' && full[2] == L'\\') return L"\\\\?\\" + full;
    return full;
}

}  // namespace borvant::platform
