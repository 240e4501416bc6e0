#pragma once
// The application's tasks: page calls, window hooks, tray clicks, anything that must not hold
// up the thread that asks for it. They run on one pool of at most `taskThreads` threads that
// is made on first use and lives until the process ends, so a task may use any object that
// lives until then. Threads are reused rather than started per task: starting a short-lived
// thread per call is what the runtime is least sure to survive under load.
#include <cstddef>
#include <functional>

namespace borvant::platform {

// A ceiling far above what the page keeps running at once (a backup, a probe, a few calls):
// reaching it only delays further tasks, in order.
inline constexpr std::size_t taskThreads = 16;

// Runs the task later on the pool; any thread may call it.
void runTask(std::function<void()> task);

}  // namespace borvant::platform
