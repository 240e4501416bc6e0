#pragma once
// Finding running Tdx processes and their main window, and making sure one exists.
#include <chrono>
#include <mutex>
#include <string>
#include <vector>

#include "tdx/tdx_system.h"

namespace borvant::tdx {

inline constexpr const char* runningWithoutWindowText = "通达信正在运行，但未找到主窗口，请稍后重试";
inline constexpr const char* startFailedText = "启动通达信失败: ";
inline constexpr const char* startedWithoutWindowText = "已启动通达信，但未找到主窗口";

inline constexpr std::chrono::milliseconds runningWindowWait{2000};
inline constexpr std::chrono::milliseconds startedWindowWait{10000};
inline constexpr std::chrono::milliseconds windowPollPause{200};

// The processes whose executable name equals `name` under simple case folding, in the
// order of the system's process list.
std::vector<ProcessId> findProcessIDsByName(const TdxSystem& system, const std::string& name);

// Looks for a visible window of each process in list order, every 200 ms until the time
// limit has passed; 0 when none turned up.
WindowHandle waitForWindowByPIDs(const TdxSystem& system, const std::vector<ProcessId>& ids,
                                 std::chrono::milliseconds limit);

// A main window of any running TdxW.exe, whatever its folder (2 s to show one); with none
// running, starts `tdxExecutable` in its own folder and waits 10 s for its window. Calls at
// the same time start Tdx once: the look for a running Tdx and the start are one step.
Result<WindowHandle> ensureTdxWindow(const TdxSystem& system, const std::string& tdxExecutable);

// Held while Tdx is looked for and, when none runs, started and waited for, so that links
// and the panel's start button at the same time never start Tdx twice. Nothing else waits
// under it: a message box comes after.
std::mutex& tdxStartStep();

}  // namespace borvant::tdx
