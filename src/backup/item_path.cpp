#include "backup/item_path.h"

#include "base/path_text.h"
#include "base/text.h"

namespace borvant::backup {
namespace {

char nativeSeparator() { return nativePathStyle == PathStyle::Windows ? '\\' : '/'; }

std::string withNativeSeparators(std::string text) {
    for (char& c : text)
        if (c == '/') c = nativeSeparator();
    return text;
}

}  // namespace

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
    std::string text = withForwardSlashes(trimPathSpace(item));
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
