#include "platform/files/known_folders.h"

#include <fstream>
#include <optional>

#include "base/environment.h"
#include "base/path_text.h"

namespace borvant::platform {
namespace {

std::optional<std::string> userDirsFile(const std::string& home) {
    auto config = environmentValue("XDG_CONFIG_HOME");
    if (config && !config->empty()) return joinPath({*config, "user-dirs.dirs"});
    if (home.empty()) return std::nullopt;
    return joinPath({home, ".config", "user-dirs.dirs"});
}

// The value of one line KEY="$HOME/yyy" or KEY="/yyy" of user-dirs.dirs, where a backslash
// takes the next character as it is; nothing for any other form.
std::optional<std::string> quotedPath(std::string_view value, const std::string& home) {
    if (value.size() < 2 || value.front() != '"') return std::nullopt;
    std::string path;
    bool closed = false;
    for (std::size_t i = 1; i < value.size(); ++i) {
        char c = value[i];
        if (c == '\\' && i + 1 < value.size()) {
            path.push_back(value[++i]);
        } else if (c == '"') {
            closed = true;
            break;
        } else {
            path.push_back(c);
        }
    }
    if (!closed) return std::nullopt;
    if (path == "$HOME" || path.starts_with("$HOME/"))
        return home.empty() ? std::nullopt : std::optional(home + path.substr(5));
    if (path.starts_with("/")) return path;
    return std::nullopt;
}

// The folder named for key in user-dirs.dirs; the last line for it counts, as in the shell
// that the file is written for.
std::optional<std::string> userDir(const std::string& key, const std::string& home) {
    auto file = userDirsFile(home);
    if (!file) return std::nullopt;
    std::ifstream in(*file, std::ios::binary);
    std::optional<std::string> found;
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::size_t start = line.find_first_not_of(" \t");
        if (start == std::string::npos || line[start] == '#') continue;
        std::string_view rest = std::string_view(line).substr(start);
        if (!rest.starts_with(key) || rest.substr(key.size(), 1) != "=") continue;
        if (auto path = quotedPath(rest.substr(key.size() + 1), home)) found = cleanPath(*path);
    }
    return found;
}

Result<std::string> userFolder(const std::string& key, const char* fallback, const char* what) {
    std::string home = environmentValue("HOME").value_or("");
    if (auto named = userDir(key, home)) return *named;
    if (home.empty()) return fail(std::string("无法确定") + what + "文件夹（环境变量 HOME 为空）");
    return joinPath({home, fallback});
}

}  // namespace

Result<std::string> documentsFolder() {
    return userFolder("XDG_DOCUMENTS_DIR", "Documents", "文档");
}

Result<std::string> desktopFolder() { return userFolder("XDG_DESKTOP_DIR", "Desktop", "桌面"); }

}  // namespace borvant::platform
