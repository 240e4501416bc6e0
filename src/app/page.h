#pragma once
// The compiled-in page, frontend/index.html, and the program icon's ICO bytes.
#include <string_view>

namespace borvant {

std::string_view indexPage();
std::string_view trayIconBytes();

}  // namespace borvant
