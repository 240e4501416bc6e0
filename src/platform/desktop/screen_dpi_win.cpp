#include "platform/desktop/screen_dpi.h"

#include <windows.h>

namespace borvant::platform {

int screenDPI() {
    HDC screen = GetDC(nullptr);
    if (!screen) return 0;
    int dpi = GetDeviceCaps(screen, LOGPIXELSX);
    ReleaseDC(nullptr, screen);
    return dpi;
}

}  // namespace borvant::platform
