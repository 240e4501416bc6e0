#include "base/path_text.h"

#include <vector>

namespace borvant {
namespace {

bool isSeparator(char c, PathStyle style) {
    return c == '/' || (style == PathStyle::Windows && c == '\\');
}

char separatorOf(PathStyle style) { return style == PathStyle::Windows ? '\\' : '/'; }

}  // namespace

std::string_view volumeName(std::string_view path, PathStyle style) {
    if (style != PathStyle::Windows) return {};
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'a' && path[0] <= 'z') || (path[0] >= 'A' && path[0] <= 'Z')))
        return path.substr(0, 2);
    // \\host\share
    if (path.size() >= 5 && isSeparator(path[0], style) && isSeparator(path[1], style) &&
        !isSeparator(path[2], style) && path[2] != '.') {
        std::size_t i = 3;
        while (i < path.size() && !isSeparator(path[i], style)) ++i;
        if (i + 1 < path.size() && !isSeparator(path[i + 1], style)) {
            std::size_t j = i + 1;
            while (j < path.size() && !isSeparator(path[j], style)) ++j;
            return path.substr(0, j);
        }
    }
    return {};
}

bool isAbsolutePath(std::string_view path, PathStyle style) {
    if (style == PathStyle::Posix) return !path.empty() && path[0] == '/';
    auto volume = volumeName(path, style);
    if (volume.size() > 2) return true;  // UNC
    if (volume.empty()) return false;
    return path.size() > 2 && isSeparator(path[2], style);
}

std::string cleanPath(std::string_view path, PathStyle style) {
    const char sep = separatorOf(style);
    std::string volume(volumeName(path, style));
    for (char& c : volume)
        if (c == '/') c = sep;
    std::string_view rest = path.substr(volume.size());
    bool rooted = !rest.empty() && isSeparator(rest[0], style);

    std::vector<std::string_view> parts;
    std::size_t i = 0;
    while (i < rest.size()) {
        while (i < rest.size() && isSeparator(rest[i], style)) ++i;
        std::size_t start = i;
        while (i < rest.size() && !isSeparator(rest[i], style)) ++i;
        std::string_view part = rest.substr(start, i - start);
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            if (!parts.empty() && parts.back() != "..") parts.pop_back();
            else if (!rooted) parts.push_back(part);
            continue;
        }
        parts.push_back(part);
    }

    std::string out = volume;
    if (rooted) out.push_back(sep);
    for (std::size_t k = 0; k < parts.size(); ++k) {
        if (k) out.push_back(sep);
        out.append(parts[k]);
    }
    if (out.empty() || out == volume) {
        if (!rooted && parts.empty()) out.push_back('.');
    }
    return out;
}

std::string joinPath(std::initializer_list<std::string_view> elements, PathStyle style) {
    std::string joined;
    for (auto element : elements) {
        if (element.empty()) continue;
        if (!joined.empty()) joined.push_back(separatorOf(style));
        joined.append(element);
    }
    if (joined.empty()) return {};
    return cleanPath(joined, style);
}

std::string parentPath(std::string_view path, PathStyle style) {
    std::size_t volume = volumeName(path, style).size();
    std::size_t i = path.size();
    while (i > volume && !isSeparator(path[i - 1], style)) --i;
    std::string dir = cleanPath(path.substr(0, i), style);
    return dir;
}

std::string baseName(std::string_view path, PathStyle style) {
    path = path.substr(volumeName(path, style).size());
    while (!path.empty() && isSeparator(path.back(), style)) path.remove_suffix(1);
    if (path.empty()) return std::string(1, separatorOf(style));
    std::size_t i = path.size();
    while (i > 0 && !isSeparator(path[i - 1], style)) --i;
    return std::string(path.substr(i));
}

}  // namespace borvant
