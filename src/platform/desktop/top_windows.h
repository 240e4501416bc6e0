#pragma once
// Top-level windows of a process, found by the process id, and bringing one to the front.
#include <cstdint>

#include "platform/process/processes.h"

namespace borvant::platform {

// A top-level window; 0 means none.
using WindowHandle = std::uintptr_t;

// The first visible top-level window of the process in the system's enumeration order, or 0.
// Class, title and owner are not examined. A minimised window counts as visible.
WindowHandle findWindowByPID(ProcessId id);

// Restores the window if it is minimised and makes it the foreground window.
void bringWindowToFront(WindowHandle window);

}  // namespace borvant::platform
