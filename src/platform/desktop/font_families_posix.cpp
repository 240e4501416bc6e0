#include "platform/desktop/font_families.h"

#include <fontconfig/fontconfig.h>

namespace borvant::platform {

// A fresh configuration for each question, so that a font installed while the program runs
// is found at once, as on Windows; fontconfig's caches keep this to a few milliseconds.
bool fontFamilyInstalled(const std::string& family) {
    if (family.empty()) return false;
    FcConfig* config = FcInitLoadConfigAndFonts();
    if (!config) return false;
    FcPattern* pattern = FcPatternCreate();
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    FcObjectSet* properties = FcObjectSetBuild(FC_FAMILY, static_cast<char*>(nullptr));
    FcFontSet* fonts = FcFontList(config, pattern, properties);
    bool found = fonts && fonts->nfont > 0;
    if (fonts) FcFontSetDestroy(fonts);
    FcObjectSetDestroy(properties);
    FcPatternDestroy(pattern);
    FcConfigDestroy(config);
    return found;
}

}  // namespace borvant::platform
