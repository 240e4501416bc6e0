#pragma once
// Paths as text, joined and lexically cleaned the way the system writes them: "\" paths
// with drive letters on Windows, "/" paths elsewhere. Nothing here touches the disk.
#include <initializer_list>
#include <string>
#include <string_view>

namespace borvant {

enum class PathStyle { Windows, Posix };

#ifdef _WIN32
inline constexpr PathStyle nativePathStyle = PathStyle::Windows;
#else
inline constexpr PathStyle nativePathStyle = PathStyle::Posix;
#endif

// The shortest equivalent path: one separator between elements, no "." elements, ".."
// resolved against the element before it (and dropped at the root). "" gives ".".
std::string cleanPath(std::string_view path, PathStyle style = nativePathStyle);

// The non-empty elements joined with the separator, then cleaned.
std::string joinPath(std::initializer_list<std::string_view> elements,
                     PathStyle style = nativePathStyle);

// Everything before the last element, cleaned ("." when there is no separator).
std::string parentPath(std::string_view path, PathStyle style = nativePathStyle);

// The last element, trailing separators removed.
std::string baseName(std::string_view path, PathStyle style = nativePathStyle);

// The leading drive ("C:") or UNC share ("\\host\share") of a Windows path; empty otherwise.
std::string_view volumeName(std::string_view path, PathStyle style = nativePathStyle);

bool isAbsolutePath(std::string_view path, PathStyle style = nativePathStyle);

}  // namespace borvant
