#include "platform/desktop/dpi_awareness.h"

namespace borvant::platform {

// X11 and GTK scale per screen by themselves; a process has nothing to declare.
void enableDPIAwareness() {}
void prepareDPIAwareThread() {}

}  // namespace borvant::platform
