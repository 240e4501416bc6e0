#pragma once
// Per-monitor DPI awareness, for the process and for the thread that touches the window.

namespace borvant::platform {

void enableDPIAwareness();
void prepareDPIAwareThread();

}  // namespace borvant::platform
