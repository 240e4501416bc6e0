#pragma once
// The horizontal DPI of the screen as the system reports it to this (DPI-aware) process.

namespace borvant::platform {

// 96 at 100 % scaling, 144 at 150 %, 192 at 200 %; 0 when there is no screen to ask or the
// system gives no value.
int screenDPI();

}  // namespace borvant::platform
