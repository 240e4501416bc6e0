#pragma once
// Window attributes of the desktop window manager that mingw's dwmapi.h does not name.
#include <windows.h>

namespace borvant::shell::webview2 {

// DWMWA_USE_IMMERSIVE_DARK_MODE: a dark title bar; it had another number on Windows 10
// before 20H1.
inline constexpr DWORD darkModeAttribute = 20;
inline constexpr DWORD darkModeAttributeBefore20H1 = 19;

}  // namespace borvant::shell::webview2
