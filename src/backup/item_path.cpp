#include "backup/item_path.h"

#include "platform/path_text.h"

namespace borvant::backup {
namespace {

char nativeSeparator() { return nativePathStyle == PathStyle::Windows ? '\\' : '/'; }

std::string withNativeSeparators(std::string text) {
    for (char& c : text)
        if (c == '/') c = nativeSeparator();
    return text;
}

// Length of the white-space character at the start or end of text, 0 when there is none.
std::size_t spaceAtStart(std::string_view t) {
    if (t.empty()) return 0;
    unsigned char c = t[0];
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    static constexpr std::string_view spaces[] = {
        "\u0085", "\u00A0", "\u1680", "\u2000", "\u2001", "\u2002", "\u2003", "\u2004",
        "\u2005", "\u2006", "\u2007", "\u2008", "\u2009", "\u200A", "\u2028", "\u2029",
        "\u202F", "\u205F", "\u3000", "\uFEFF"};
    for (auto s : spaces)
        if (t.starts_with(s)) return s.size();
    return 0;
}

std::size_t spaceAtEnd(std::string_view t) {
    if (t.empty()) return 0;
    unsigned char c = t.back();
    if (c == ' ' || (c >= '\t' && c <= '\r')) return 1;
    for (std::size_t n = 2; n <= 3 && n <= t.size(); ++n)
        if (spaceAtStart(t.substr(t.size() - n)) == n) return n;
    return 0;
}

}  // namespace

std::string trimSpace(std::string_view text) {
    while (std::size_t n = spaceAtStart(text)) text.remove_prefix(n);
    while (std::size_t n = spaceAtEnd(text)) text.remove_suffix(n);
    return std::string(text);
}

std::string withForwardSlashes(std::string_view item) {
    std::string text(item);
    for (char& c : text)
        if (c == '\\') c = '/';
    return text;
}

std::string backupPlaceOf(std::string_view item) {
    std::string text = withForwardSlashes(item);
    if (text.starts_with("../")) text.erase(0, 3);
    return withNativeSeparators(std::move(text));
}

std::string normalizeRestorePath(std::string_view item) {
    std::string text = withForwardSlashes(trimSpace(item));
    while (text.starts_with("../")) text.erase(0, 3);
    return withNativeSeparators(std::move(text));
}

bool staysInside(std::string_view relativePlace) {
    if (isAbsolutePath(relativePlace) || !volumeName(relativePlace).empty()) return false;
    std::string clean = cleanPath(relativePlace);
    if (clean == ".") return false;
    return !(clean == ".." || clean.starts_with(std::string("..") + nativeSeparator()));
}

bool isRecordedPlaceInside(std::string_view rel) {
    if (rel.empty()) return false;
    std::string steps = "/" + withForwardSlashes(rel) + "/";
    if (steps.find("/../") != std::string::npos) return false;
    return staysInside(rel);
}

}  // namespace borvant::backup
