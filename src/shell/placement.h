#pragma once
// Where the window may be: every size or position change keeps the whole window inside the
// work area of its screen (the screen without the taskbar). All values of one call are in the
// same pixels, whichever the back-end measures in.
#include "shell/shell.h"

namespace borvant::shell {

bool operator==(const Rect& a, const Rect& b);

// The least size the window may have on this work area: the minimum, unless the work area
// itself is smaller. A work area with no room (a screen being switched off) changes nothing,
// here and in keepInside.
Size minimumWithin(Size minimum, const Rect& workArea);

// The window's new outer rectangle for `wanted` (its top-left and the size asked for): moved
// back inside the work area first, and made smaller only where the work area is smaller than
// the size; never below minimumWithin(minimum, workArea).
Rect keepInside(const Rect& wanted, const Rect& workArea, Size minimum);

}  // namespace borvant::shell
