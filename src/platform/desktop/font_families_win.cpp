#include "platform/desktop/font_families.h"

#include "base/utf16_win.h"

namespace borvant::platform {
namespace {

int CALLBACK stopAtFirstFont(const LOGFONTW*, const TEXTMETRICW*, DWORD, LPARAM found) {
    *reinterpret_cast<bool*>(found) = true;
    return 0;  // one is enough: end the enumeration
}

}  // namespace

bool fontFamilyInstalled(const std::string& family) {
    std::wstring name = widen(family);
    if (name.empty() || name.size() >= LF_FACESIZE) return false;  // no face name is that long

    HDC screen = GetDC(nullptr);
    if (!screen) return false;
    LOGFONTW wanted{};
    wanted.lfCharSet = DEFAULT_CHARSET;  // every character set
    name.copy(wanted.lfFaceName, name.size());
    bool found = false;
    EnumFontFamiliesExW(screen, &wanted, stopAtFirstFont, reinterpret_cast<LPARAM>(&found), 0);
    ReleaseDC(nullptr, screen);
    return found;
}

}  // namespace borvant::platform
