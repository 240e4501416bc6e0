#pragma once
// How every back-end serves the compiled-in page: at the root of the page's origin, as "/" or
// "/index.html" (query and fragment already cut off); any other path is not found.
#include <string_view>

namespace borvant::shell {

inline bool isPagePath(std::string_view path) { return path == "/" || path == "/index.html"; }

inline constexpr const char* pageContentType = "text/html; charset=utf-8";

}  // namespace borvant::shell
