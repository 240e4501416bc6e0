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
std::vector<ProcessId> findProcessIDsByName(const TdxServices& system, const std::string& name);

// Whether a TdxW.exe among `ids` runs elevated while this program does not: the system then
// drops what this program posts to its windows, and refuses to end it.
bool elevatedOutOfReach(const TdxServices& system, const std::vector<ProcessId>& ids);

// Looks for a visible window of each process in list order, every 200 ms until the time
// limit has passed; 0 when none turned up.
WindowHandle waitForWindowByPIDs(const TdxServices& system, const std::vector<ProcessId>& ids,
                                 std::chrono::milliseconds limit);

// A main window of any running TdxW.exe, whatever its folder (2 s to show one); with none
// running, starts `tdxExecutable` in its own folder and waits 10 s for its window. Calls at
// the same time start Tdx once: the look for a running Tdx and the start are one step.
Result<WindowHandle> ensureTdxWindow(const TdxServices& system, const std::string& tdxExecutable);

// The one step in which Tdx is looked for and, when none runs, started, so that links and the
// panel's start button at the same time never start Tdx twice. No window is waited for while
// it is held: a start is recorded as under way, and its window is waited for after the step.
class TdxStartStep {
public:
    TdxStartStep();  // takes the step

    // How long a caller that found Tdx running waits for its window: 2 s, or, while a start is
    // under way, until that start's own 10 s have run out, so that a link that comes meanwhile
    // lands as soon as the window appears. The started process is added to `ids` when the
    // process list did not show it yet.
    std::chrono::milliseconds runningWindowWait(const TdxServices& system, std::vector<ProcessId>& ids) const;

    // Whether a start waits for its window: one of `tdxExecutable`, or of any Tdx when it is
    // empty. Such a start counts as a running Tdx even before the process list shows it under
    // its name (under Wine it is listed as wine64 for the first moments).
    bool startWaits(const std::string& tdxExecutable = {}) const;

    // For the process just started from `tdxExecutable`: records its start as under way, ends
    // the step, and waits 10 s for its window; the start is over once this returns.
    WindowHandle waitForStartedWindow(const TdxServices& system, const std::string& tdxExecutable, ProcessId started);

    // Ends the step early.
    void release() { lock_.unlock(); }

private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace borvant::tdx
