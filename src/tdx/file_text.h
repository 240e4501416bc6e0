#pragma once
// UTF-8 texts to and from std::filesystem paths. A path built from a plain std::string
// would be read in the system's narrow code page on Windows, which mangles "Borvant工具".
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace borvant::tdx {

inline std::filesystem::path pathFromText(const std::string& text) {
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

inline std::string textFromPath(const std::filesystem::path& path) {
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

// Can the file system report on this path; the system's text when it cannot.
inline std::optional<std::string> statusError(const std::string& text) {
    std::error_code ec;
    (void)std::filesystem::status(pathFromText(text), ec);
    if (ec) return text + ": " + ec.message();
    return std::nullopt;
}

}  // namespace borvant::tdx
