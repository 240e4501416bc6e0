#include "platform/desktop/screen_dpi.h"

#include <cstdlib>

#include <X11/Xlib.h>
#include <X11/Xresource.h>

namespace borvant::platform {

// X has no system-wide logical DPI; desktops publish the one they scale text to as the
// resource Xft.dpi (GTK and Qt read the same value).
int screenDPI() {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return 0;
    int dpi = 0;
    if (const char* resources = XResourceManagerString(display)) {
        XrmInitialize();
        if (XrmDatabase database = XrmGetStringDatabase(resources)) {
            char* type = nullptr;
            XrmValue value{};
            if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr)
                dpi = int(std::strtod(value.addr, nullptr) + 0.5);
            XrmDestroyDatabase(database);
        }
    }
    XCloseDisplay(display);
    return dpi > 0 ? dpi : 0;
}

}  // namespace borvant::platform
